import { describe, expect, it } from 'vitest';
import { cardDate, shortDescription, summaryLines } from './item-summary.js';

const blank = {
  subtitle: '',
  issuer: '',
  level: '',
  holder: '',
  participants: '',
  period_start: '',
  period_end: '',
  description: '',
};
const record = (fields) => ({ ...blank, ...fields });

describe('summaryLines', () => {
  it.each([
    ['credential', { subtitle: '身份证', holder: '张三' }, ['身份证', '持有人：张三']],
    ['credential', { holder: '张三', issuer: '不显示' }, ['持有人：张三']],
    ['certificate', { issuer: '教育厅', level: '省级', period_start: '2024-05' }, ['教育厅', '级别：省级', '2024-05']],
    ['experience', { subtitle: '科研', issuer: '实验室', period_start: '2023-07', period_end: '2023-08' }, ['科研', '实验室', '2023-07 ~ 2023-08']],
    // One end of the period is enough for the line; neither leaves none.
    ['experience', { period_start: '2023-07' }, ['2023-07 ~ ']],
    ['experience', { period_end: '2023-08' }, [' ~ 2023-08']],
    ['experience', {}, []],
    ['photo', { subtitle: '不显示', description: '合影' }, ['合影']],
    ['portfolio', { participants: '李四、王五', description: '博客' }, ['参与人：李四、王五', '博客']],
    // A category the table does not know reads like the first one.
    ['unknown', { subtitle: '学生证' }, ['学生证']],
  ])('%s %j gives %j', (category, fields, lines) => {
    expect(summaryLines(category, record(fields))).toEqual(lines);
  });

  it('adds the description last, shortened', () => {
    const lines = summaryLines('credential', record({ subtitle: '身份证', description: '长'.repeat(61) }));
    expect(lines).toEqual(['身份证', `${'长'.repeat(60)}…`]);
  });
});

describe('shortDescription', () => {
  it.each([
    ['', ''],
    ['a'.repeat(60), 'a'.repeat(60)],
    ['a'.repeat(61), `${'a'.repeat(60)}\u2026`],
    // UTF-16 code units: each emoji counts two.
    ['😀'.repeat(30), '😀'.repeat(30)],
    [`${'😀'.repeat(30)}x`, `${'😀'.repeat(30)}\u2026`],
  ])('%j -> %j', (description, shown) => {
    expect(shortDescription(description)).toBe(shown);
  });
});

describe('cardDate', () => {
  it.each([
    [{ updated_at: '2024-05-01 09:30:15' }, '2024-05-01 09:30'],
    [{ updated_at: '2024-05-01' }, '2024-05-01'],
    [{}, ''],
  ])('%j -> %j', (item, shown) => {
    expect(cardDate(item)).toBe(shown);
  });
});
