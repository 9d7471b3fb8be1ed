// What a record's card says about it besides the title: a few of its fields, chosen per category, and
// the start of its description.

const DESCRIPTION_LIMIT = 60;

const text = (value) => (typeof value === 'string' ? value : '');

const LINES = {
  credential: (item) => [text(item.subtitle), prefixed('持有人：', item.holder)],
  certificate: (item) => [text(item.issuer), prefixed('级别：', item.level), text(item.period_start)],
  experience: (item) => [text(item.subtitle), text(item.issuer), period(item)],
  photo: () => [],
  portfolio: (item) => [prefixed('参与人：', item.participants)],
};

function prefixed(label, value) {
  return text(value) === '' ? '' : label + value;
}

function period(item) {
  const start = text(item.period_start);
  const end = text(item.period_end);
  return start === '' && end === '' ? '' : `${start} ~ ${end}`;
}

// Lengths are UTF-16 code units, as the page counts text everywhere else.
export function shortDescription(description) {
  const value = text(description);
  return value.length > DESCRIPTION_LIMIT ? `${value.slice(0, DESCRIPTION_LIMIT)}\u2026` : value;
}

// The card's summary lines, in order; empty values leave no line.
export function summaryLines(category, item) {
  const lines = (LINES[category] ?? LINES.credential)(item);
  lines.push(shortDescription(item.description));
  return lines.filter((line) => line !== '');
}

// The last change to the minute: "2024-05-01 09:30:15" shows as "2024-05-01 09:30".
export function cardDate(item) {
  return text(item.updated_at).slice(0, 16);
}
