// An item's `custom_data` is a JSON object of texts keyed by the custom
// fields' `field_key`. It is written by this front end, but older or damaged
// rows may hold anything, so reading never fails: whatever is not an object
// gives no values.

// Null-prototype maps, so a stored key such as "__proto__" stays an ordinary
// key instead of reaching the object's prototype.
function emptyMap() {
  return Object.create(null);
}

function asText(value) {
  if (typeof value === 'string') return value;
  if (value === null || value === undefined) return '';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export function parseCustomData(text) {
  const values = emptyMap();
  if (typeof text !== 'string' || text === '') return values;
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return values;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return values;
  for (const key of Object.keys(parsed)) values[key] = asText(parsed[key]);
  return values;
}

// Compact JSON text of a map of texts, members in the map's own order.
export function stringifyCustomData(values) {
  const plain = {};
  for (const key of Object.keys(values)) {
    const value = asText(values[key]);
    Object.defineProperty(plain, key, { value, enumerable: true, writable: true, configurable: true });
  }
  return JSON.stringify(plain);
}
