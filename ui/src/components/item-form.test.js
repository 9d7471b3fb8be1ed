import { describe, expect, it } from 'vitest';
import { buildInput, controlOf, initialRecordValues, isBlank } from './item-form.js';

describe('controlOf', () => {
  it.each([
    ['select', 'ignored', ['a'], { kind: 'select', placeholder: '请选择', options: ['a'] }],
    ['select', '', null, { kind: 'select', placeholder: '请选择', options: [] }],
    ['textarea', '项目简介', null, { kind: 'textarea', placeholder: '项目简介', options: [] }],
    ['textarea', '', null, { kind: 'textarea', placeholder: '', options: [] }],
    ['date', '', null, { kind: 'text', placeholder: '如：2024-01-01', options: [] }],
    ['date', '如：2024-05', null, { kind: 'text', placeholder: '如：2024-05', options: [] }],
    ['number', '', null, { kind: 'text', placeholder: '请输入数字', options: [] }],
    ['text', '', null, { kind: 'text', placeholder: '', options: [] }],
    ['colour', 'p', null, { kind: 'text', placeholder: 'p', options: [] }],
  ])('%s with placeholder "%s"', (type, placeholder, options, expected) => {
    expect(controlOf(type, placeholder, options)).toEqual(expected);
  });
});

describe('isBlank', () => {
  it.each([
    ['', true],
    ['   ', true],
    ['\u3000\t\n\r\u00a0\u2003\u0085', true],
    [' a ', false],
    ['\u200b', false],
  ])('%j is blank: %s', (text, blank) => {
    expect(isBlank(text)).toBe(blank);
  });
});

describe('initialRecordValues and buildInput', () => {
  it('takes the category from the page and every other text from the record', () => {
    const values = initialRecordValues('photo', { category: 'credential', title: ' T ', subtitle: null, holder: 'H' });
    expect(values).toEqual({
      category: 'photo',
      title: ' T ',
      subtitle: '',
      issuer: '',
      level: '',
      holder: 'H',
      participants: '',
      period_start: '',
      period_end: '',
      description: '',
    });
    const input = buildInput(values, { k: 'v' });
    expect(Object.keys(input)).toEqual([
      'category',
      'title',
      'subtitle',
      'issuer',
      'level',
      'holder',
      'participants',
      'period_start',
      'period_end',
      'description',
      'custom_data',
    ]);
    expect(input.custom_data).toBe('{"k":"v"}');
  });
});
