// The bridge rejects with the back end's text as a string; anything else
// (a script error on the way) is shown by its message rather than as
// "[object Object]".
export function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}
