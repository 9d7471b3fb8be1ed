import { describe, expect, it } from 'vitest';
import {
  NAME_MISSING,
  OPTIONS_MISSING,
  TYPE_LIST,
  buildDefinition,
  newFieldKey,
  parseOptions,
  trimWhiteSpace,
  typeIndexOf,
  typeLabel,
} from './custom-field-defs.js';

const SELECT = TYPE_LIST.findIndex((t) => t.type === 'select');
const TEXTAREA = TYPE_LIST.findIndex((t) => t.type === 'textarea');
const now = () => 1700000000123;

describe('white space and options', () => {
  it.each([
    ['\u3000学历\u3000', '学历'],
    ['\t a b \n', 'a b'],
    ['\u0085x\u00a0', 'x'],
    // U+FEFF is no white space: it stays, unlike with String.prototype.trim.
    ['\ufeffx', '\ufeffx'],
    ['\u2003\u2028', ''],
  ])('trims %j to %j', (input, expected) => {
    expect(trimWhiteSpace(input)).toBe(expected);
  });

  it.each([
    ['  A  \n\nB', ['A', 'B']],
    ['\n \n\u3000\n', []],
    ['红\r\n绿\n', ['红', '绿']],
    ['a b\n', ['a b']],
  ])('options of %j', (text, expected) => {
    expect(parseOptions(text)).toEqual(expected);
  });
});

describe('field keys', () => {
  it.each([
    ['Student ID', 'student_id_1700000000123'],
    ['证书  编号', '证书_编号_1700000000123'],
    ['A\u3000\tB', 'a_b_1700000000123'],
    ['ÄÖ İ', 'äö_i̇_1700000000123'],
  ])('%j gives %j', (name, key) => {
    expect(newFieldKey(name, now())).toBe(key);
  });
});

describe('types', () => {
  it('lists the five types in order', () => {
    expect(TYPE_LIST.map((t) => `${t.type}:${t.label}`)).toEqual([
      'text:文本',
      'textarea:多行文本',
      'select:下拉选项',
      'date:日期',
      'number:数字',
    ]);
  });

  it.each([
    ['number', '数字', 4],
    ['rating', 'rating', 0],
    // Names of Object.prototype are no types.
    ['toString', 'toString', 0],
  ])('%s is labelled %j and edited at index %i', (type, label, index) => {
    expect(typeLabel(type)).toBe(label);
    expect(typeIndexOf(type)).toBe(index);
  });
});

describe('buildDefinition', () => {
  const base = { editing: null, category: 'certificate', name: ' Student ID ', typeIndex: 0, options: '', now };

  it('builds a new definition with its members in order and no id or options', () => {
    const { def } = buildDefinition(base);
    expect(JSON.stringify(def)).toBe(
      '{"category":"certificate","field_key":"student_id_1700000000123","label":"Student ID","field_type":"text"}',
    );
  });

  it('keeps the key and id of an edited definition and drops options for a non-select type', () => {
    const editing = { id: 7, category: 'certificate', field_key: 'old_1', label: 'Old', field_type: 'select', options: ['A'] };
    const { def } = buildDefinition({ ...base, editing, name: 'New name', typeIndex: TEXTAREA, options: 'A' });
    expect(JSON.stringify(def)).toBe(
      '{"id":7,"category":"certificate","field_key":"old_1","label":"New name","field_type":"textarea"}',
    );
  });

  it('sends the options of a select definition after the type', () => {
    const { def } = buildDefinition({ ...base, typeIndex: SELECT, options: '  A \n\nB' });
    expect(Object.keys(def)).toEqual(['category', 'field_key', 'label', 'field_type', 'options']);
    expect(def.options).toEqual(['A', 'B']);
  });

  it.each([
    ['a name of white space only', { name: '\u3000 \t' }, NAME_MISSING],
    ['a select without options', { typeIndex: SELECT, options: '\n  \n' }, OPTIONS_MISSING],
    ['an empty name before missing options', { name: '', typeIndex: SELECT, options: '' }, NAME_MISSING],
  ])('refuses %s', (_, change, error) => {
    expect(buildDefinition({ ...base, ...change })).toEqual({ error });
  });
});
