import { describe, expect, it } from 'vitest';
import { emptyItem } from '../categories.js';
import { detailRows, formatSize } from './item-detail.js';

const item = (category, fields) => ({ ...emptyItem(), category, ...fields });
const pairs = (rows) => rows.map((r) => [r.label, r.value]);

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 104858, '5.1 MB'],
  ])('%d bytes read %s', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });
});

describe('detailRows', () => {
  it.each([
    [
      'credential',
      { subtitle: '身份证', holder: '张三', description: 'd' },
      [['证件类型', '身份证'], ['持有人', '张三'], ['备注 / 描述', 'd']],
    ],
    [
      'certificate',
      { issuer: 'I', level: 'L', period_start: '2024-05', title: 'T' },
      [['颁奖单位', 'I'], ['级别', 'L'], ['时间', '2024-05']],
    ],
    [
      'experience',
      { subtitle: '科研', issuer: 'U', period_start: '2023-07', period_end: '2023-08' },
      [['分类', '科研'], ['单位 / 组织', 'U'], ['起止时间', '2023-07 ~ 2023-08']],
    ],
    ['photo', { subtitle: 'hidden', holder: 'hidden', description: '说明' }, [['备注 / 描述', '说明']]],
    ['portfolio', { participants: 'A、B', issuer: 'hidden' }, [['参与人', 'A、B']]],
  ])('lists the filled-in fields of %s in order', (category, fields, expected) => {
    expect(pairs(detailRows(item(category, fields)))).toEqual(expected);
  });

  it('leaves out empty values, and the span when both ends are empty', () => {
    expect(detailRows(item('experience', { subtitle: '', issuer: '' }))).toEqual([]);
  });

  it('shows a span with only its end', () => {
    expect(pairs(detailRows(item('experience', { period_end: '2023-08' })))).toEqual([['起止时间', ' ~ 2023-08']]);
  });
});
