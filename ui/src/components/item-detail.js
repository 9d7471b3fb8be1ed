// The pure parts of the item detail page: which built-in fields it lists for
// each category, and how an attachment's size reads.

const notEmpty = (value) => typeof value === 'string' && value !== '';

function rowsOf(item) {
  switch (item.category) {
    case 'credential':
      return [
        ['证件类型', item.subtitle],
        ['持有人', item.holder],
      ];
    case 'certificate':
      return [
        ['颁奖单位', item.issuer],
        ['级别', item.level],
        ['时间', item.period_start],
      ];
    case 'experience': {
      const start = item.period_start ?? '';
      const end = item.period_end ?? '';
      return [
        ['分类', item.subtitle],
        ['单位 / 组织', item.issuer],
        // One row for the span, shown as soon as either end is known.
        ['起止时间', notEmpty(start) || notEmpty(end) ? `${start} ~ ${end}` : ''],
      ];
    }
    case 'portfolio':
      return [['参与人', item.participants]];
    default:
      return [];
  }
}

// The filled-in built-in fields of a record as (label, value) rows.
export function detailRows(item) {
  if (!item) return [];
  return [...rowsOf(item), ['备注 / 描述', item.description]]
    .filter(([, value]) => notEmpty(value))
    .map(([label, value]) => ({ label, value }));
}

const KB = 1024;
const MB = 1024 * 1024;

export function formatSize(n) {
  if (n < KB) return `${n} B`;
  if (n < MB) return `${(n / KB).toFixed(1)} KB`;
  return `${(n / MB).toFixed(1)} MB`;
}

export const isImage = (file) => typeof file?.mime_type === 'string' && file.mime_type.startsWith('image/');

// The failures shown on the page, oldest first. A text already shown is not
// shown twice: three files refused for the same reason give one message.
export function withError(errors, text) {
  return errors.includes(text) ? errors : [...errors, text];
}
