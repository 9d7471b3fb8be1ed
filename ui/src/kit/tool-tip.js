// ToolTip: the small text box that Windows shows beside a control under the pointer or with keyboard
// focus. The engine's own `title` tip is drawn by GTK, in another look, and never follows a changed text,
// so controls use this directive instead: `v-tool-tip="text"` (an empty text shows nothing).
//
// One tip element on the document body serves the whole page; it appears after a short rest of the
// pointer (or at once when the keyboard moves focus), follows the text while shown, and goes on a press,
// Escape, scrolling or when the pointer or focus leaves.

import { hasKeyboardFocus } from './keyboard-focus.js';

export const SHOW_DELAY_MS = 600;
const GAP = 8;
const EDGE = 4;

let tip = null;
let owner = null;
let timer = 0;

function tipElement() {
  if (tip?.isConnected) return tip;
  tip = document.createElement('div');
  tip.className = 'w-tool-tip';
  tip.setAttribute('role', 'tooltip');
  tip.hidden = true;
  document.body.appendChild(tip);
  return tip;
}

function place(el) {
  const box = el.getBoundingClientRect();
  const t = tipElement();
  const w = t.offsetWidth;
  const h = t.offsetHeight;
  let left = box.left + box.width / 2 - w / 2;
  let top = box.bottom + GAP;
  if (top + h > window.innerHeight - EDGE) top = box.top - GAP - h;
  left = Math.min(Math.max(left, EDGE), Math.max(EDGE, window.innerWidth - w - EDGE));
  top = Math.max(top, EDGE);
  t.style.left = `${Math.round(left)}px`;
  t.style.top = `${Math.round(top)}px`;
}

// With the `cut` modifier the tip shows only while the element's text is cut short (an ellipsis), as
// WinUI shows a trimmed text block's whole text.
const isCut = (el) => el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5;

function show(el) {
  const text = el.__wToolTip?.text ?? '';
  if (!text) return;
  if (el.__wToolTip.onlyWhenCut && !isCut(el)) return;
  const t = tipElement();
  t.textContent = text;
  t.hidden = false;
  owner = el;
  place(el);
}

export function hideToolTip() {
  clearTimeout(timer);
  timer = 0;
  owner = null;
  if (tip) tip.hidden = true;
}

function schedule(el, delay) {
  clearTimeout(timer);
  if (owner && owner !== el) hideToolTip();
  timer = setTimeout(() => show(el), delay);
}

function onKey(event) {
  if (event.key === 'Escape' && owner) hideToolTip();
}

let documentListeners = 0;
function listenDocument(on) {
  documentListeners += on ? 1 : -1;
  if (on && documentListeners === 1) {
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('scroll', hideToolTip, true);
  } else if (!on && documentListeners === 0) {
    document.removeEventListener('keydown', onKey, true);
    document.removeEventListener('scroll', hideToolTip, true);
  }
}

export const vToolTip = {
  mounted(el, binding) {
    const state = {
      text: binding.value ?? '',
      onlyWhenCut: Boolean(binding.modifiers?.cut),
      enter: () => schedule(el, SHOW_DELAY_MS),
      leave: () => {
        if (owner === el || timer) hideToolTip();
      },
      focus: () => {
        // Keyboard focus only: a click also focuses, and a tip that jumps up under a click is noise.
        if (hasKeyboardFocus(el)) schedule(el, SHOW_DELAY_MS);
      },
    };
    el.__wToolTip = state;
    el.addEventListener('mouseenter', state.enter);
    el.addEventListener('mouseleave', state.leave);
    el.addEventListener('mousedown', state.leave);
    el.addEventListener('focus', state.focus);
    el.addEventListener('blur', state.leave);
    listenDocument(true);
  },
  updated(el, binding) {
    const state = el.__wToolTip;
    if (!state) return;
    state.text = binding.value ?? '';
    if (owner !== el) return;
    if (!state.text) hideToolTip();
    else {
      tipElement().textContent = state.text;
      place(el);
    }
  },
  beforeUnmount(el) {
    const state = el.__wToolTip;
    if (!state) return;
    if (owner === el || timer) hideToolTip();
    el.removeEventListener('mouseenter', state.enter);
    el.removeEventListener('mouseleave', state.leave);
    el.removeEventListener('mousedown', state.leave);
    el.removeEventListener('focus', state.focus);
    el.removeEventListener('blur', state.leave);
    delete el.__wToolTip;
    listenDocument(false);
  },
};
