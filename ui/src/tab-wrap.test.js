// The page moves the focus on every Tab itself: in document order, past controls that take no Tab stop,
// wrapping at the ends, and from nowhere to the first (or last) control.
import { afterEach, describe, expect, it } from 'vitest';
import { onTabKey } from './tab-wrap.js';

afterEach(() => {
  document.body.innerHTML = '';
});

// jsdom lays nothing out: every element counts as shown.
function page(html) {
  document.body.innerHTML = html;
  for (const el of document.querySelectorAll('*')) el.getClientRects = () => [{}];
}

// Shift+Tab as WebKitGTK sends it: the key of ISO_Left_Tab has no name, only its code says Tab.
function tab(shiftKey = false) {
  const key = shiftKey ? 'Unidentified' : 'Tab';
  const event = new KeyboardEvent('keydown', { key, code: 'Tab', shiftKey, bubbles: true, cancelable: true });
  Object.defineProperty(event, 'currentTarget', { value: document });
  onTabKey(event);
  return { wrapped: event.defaultPrevented, focused: document.activeElement.id || 'body' };
}

const PAGE = `<button id="a"></button><input id="b"><button id="off" tabindex="-1"></button>
  <button id="gone" disabled></button><div hidden><button id="unshown"></button></div><button id="c"></button>
  <dialog id="d"><button id="d1"></button><button id="d2"></button></dialog>`;

describe('Tab in the page', () => {
  it.each([
    ['the last control, forwards', 'c', false, { wrapped: true, focused: 'a' }],
    ['the first control, backwards', 'a', true, { wrapped: true, focused: 'c' }],
    ['the body, forwards', null, false, { wrapped: true, focused: 'a' }],
    ['the body, backwards', null, true, { wrapped: true, focused: 'c' }],
    ['a middle control, forwards past the ones that take no stop', 'b', false, { wrapped: true, focused: 'c' }],
    ['a middle control, backwards', 'b', true, { wrapped: true, focused: 'a' }],
    ['a control that takes no stop itself', 'off', false, { wrapped: true, focused: 'c' }],
  ])('from %s', (_, from, shift, expected) => {
    page(PAGE);
    if (from) document.getElementById(from).focus();
    expect(tab(shift)).toEqual(expected);
  });

  it('wraps inside the open modal dialog', () => {
    page(PAGE);
    document.getElementById('d').setAttribute('open', '');
    document.getElementById('d2').focus();
    expect(tab()).toEqual({ wrapped: true, focused: 'd1' });
    document.getElementById('d1').focus();
    expect(tab(true)).toEqual({ wrapped: true, focused: 'd2' });
  });
});
