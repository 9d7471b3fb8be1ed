// Tab and Shift+Tab move the focus here, never by the engine's own default: in the window as a person
// runs it, a Tab the page leaves to WebKitGTK may hand the keyboard to the window itself (past the last
// control, or from a control that went away with its step), where no key reaches the page again until a
// click. So the page takes every Tab: the next control in document order, wrapping around at the ends,
// inside the open modal dialog when there is one; from nowhere (the body) the first control, or the last
// one backwards. A focus moved by script shows no ring in WebKit once the mouse was used: the ring keys on
// the last input too (kit/keyboard-focus.js).

import { isTabKey } from './kit/keyboard-focus.js';

const TABBABLE = 'a[href], button, input, select, textarea, [tabindex]';

function tabbables(scope) {
  return [...scope.querySelectorAll(TABBABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !el.disabled &&
      !el.closest('[inert], [hidden]') &&
      (scope.tagName === 'DIALOG' || !el.closest('dialog:not([open])')) &&
      el.getClientRects().length > 0 &&
      getComputedStyle(el).visibility !== 'hidden',
  );
}

const after = (a, b) => Boolean(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);

// The control Tab (or Shift+Tab) goes to from `active`.
export function nextTabStop(scope, active, backwards) {
  const list = tabbables(scope);
  if (list.length === 0) return null;
  const inside = active && active !== scope.ownerDocument.body && scope.contains(active);
  if (!inside) return backwards ? list.at(-1) : list[0];
  if (backwards) return list.findLast((el) => el !== active && after(el, active)) ?? list.at(-1);
  return list.find((el) => el !== active && after(active, el)) ?? list[0];
}

export function onTabKey(event) {
  if (!isTabKey(event) || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
  const doc = event.currentTarget?.nodeType === 9 ? event.currentTarget : document;
  const scope = [...doc.querySelectorAll('dialog[open]')].at(-1) ?? doc.body;
  const target = nextTabStop(scope, doc.activeElement, event.shiftKey);
  if (!target) return;
  event.preventDefault();
  target.focus();
}
