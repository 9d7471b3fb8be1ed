// The rules of the custom-field editor, kept apart from the component so they
// can be checked on their own: field types and their labels, trimming, the
// options list, the key of a new field and the definition sent to the back end.

// The editor's type list, in this order.
export const TYPE_LABELS = Object.freeze({
  text: '文本',
  textarea: '多行文本',
  select: '下拉选项',
  date: '日期',
  number: '数字',
});

export const TYPE_LIST = Object.freeze(Object.entries(TYPE_LABELS).map(([type, label]) => Object.freeze({ type, label })));

export const SELECT_TYPE = 'select';

export const NAME_MISSING = '请输入字段名称';
export const OPTIONS_MISSING = '下拉选项至少需要一个选项';

// Unicode white space (the ideographic space included). String.prototype.trim
// differs at the edges: it strips U+FEFF, which is no white space, and keeps
// U+0085, which is.
const EDGE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;
const SPACE_RUN = /\p{White_Space}+/gu;

export function trimWhiteSpace(text) {
  return String(text ?? '').replace(EDGE_SPACE, '');
}

// A type outside the list has no label of its own: it is listed as it is
// stored, and edited as plain text.
export function typeLabel(fieldType) {
  return Object.hasOwn(TYPE_LABELS, fieldType) ? TYPE_LABELS[fieldType] : fieldType;
}

export function typeIndexOf(fieldType) {
  const index = TYPE_LIST.findIndex((entry) => entry.type === fieldType);
  return index < 0 ? 0 : index;
}

export function typeAt(index) {
  return TYPE_LIST[index]?.type ?? 'text';
}

// One option a line; blank lines and the white space around each option go.
export function parseOptions(text) {
  return String(text ?? '')
    .split('\n')
    .map(trimWhiteSpace)
    .filter((option) => option !== '');
}

export function optionsText(options) {
  return Array.isArray(options) ? options.join('\n') : '';
}

// The key of a new field: the name with white space runs as "_", lower-cased,
// and the time of creation in milliseconds, so two fields of the same name
// never share a key. The key never changes afterwards: the items' values are
// stored under it.
export function newFieldKey(trimmedName, nowMs) {
  return `${trimmedName.replace(SPACE_RUN, '_').toLowerCase()}_${nowMs}`;
}

// Checks the editor's input and builds the definition to save, or names what
// is missing: { def } or { error }.
export function buildDefinition({ editing, category, name, typeIndex, options, now = Date.now }) {
  const label = trimWhiteSpace(name);
  if (label === '') return { error: NAME_MISSING };
  const fieldType = typeAt(typeIndex);
  let list = null;
  if (fieldType === SELECT_TYPE) {
    list = parseOptions(options);
    if (list.length === 0) return { error: OPTIONS_MISSING };
  }
  const def = {};
  if (editing) def.id = editing.id;
  def.category = category;
  def.field_key = editing ? editing.field_key : newFieldKey(label, now());
  def.label = label;
  def.field_type = fieldType;
  if (list) def.options = list;
  return { def };
}
