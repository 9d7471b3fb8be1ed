// The pure parts of the item form: the record values it edits, the control
// each field type gets, and the input record a save sends.
import { stringifyCustomData } from '../custom-data.js';

// The built-in texts of an `ItemInput`, in the order the input record lists them.
export const RECORD_KEYS = [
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
];

const DEFAULT_PLACEHOLDERS = { select: '请选择', date: '如：2024-01-01', number: '请输入数字' };

export function initialRecordValues(category, initial) {
  const values = {};
  for (const key of RECORD_KEYS) {
    const value = initial?.[key];
    values[key] = typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value);
  }
  values.category = category;
  return values;
}

// Built-in fields (`FieldDef`) and custom fields (`CustomFieldDef`) follow the
// same rule; custom fields simply never carry a placeholder of their own.
export function controlOf(type, placeholder, options) {
  const kind = type === 'select' || type === 'textarea' ? type : 'text';
  const own = typeof placeholder === 'string' && placeholder !== '' ? placeholder : '';
  return {
    kind,
    placeholder: type === 'select' ? DEFAULT_PLACEHOLDERS.select : own || DEFAULT_PLACEHOLDERS[type] || '',
    options: Array.isArray(options) ? options : [],
  };
}

export const isBlank = (text) => /^\p{White_Space}*$/u.test(text ?? '');

export function buildInput(recordValues, customValues) {
  const input = {};
  for (const key of RECORD_KEYS) input[key] = recordValues[key];
  input.custom_data = stringifyCustomData(customValues);
  return input;
}
