// Where the focus goes once a list has been loaded again after an action on one of its entries: to the
// saved entry, or to the neighbour of a deleted one (the next, else the one before), so the keyboard
// goes on from there instead of from the page's body.
import { nextTick } from 'vue';

// The key of the entry that takes the place of `key` in `list` once it is gone: the next, else the one
// before; null when it was the only one or is not in the list.
export function neighbourKey(list, key, keyOf = (entry) => entry.id) {
  const at = list.findIndex((entry) => keyOf(entry) === key);
  if (at < 0) return null;
  const next = list[at + 1] ?? list[at - 1];
  return next === undefined ? null : keyOf(next);
}

// Focuses the first control found by `find` once the page has been drawn again, the first of `fallbacks`
// when it finds none.
export async function focusAfterLoad(find, ...fallbacks) {
  await nextTick();
  for (const candidate of [find, ...fallbacks]) {
    const el = candidate();
    if (el) {
      el.focus();
      return el;
    }
  }
  return null;
}
