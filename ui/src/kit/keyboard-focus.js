// Whether the focus the person sees was put there by the keyboard. WebKit keys :focus-visible on how the
// focus moved, and a focus moved by script after a mouse click never matches it again, even when a key
// asked for the move (Tab taken by the page, Enter that opens a dialog on its default button, a record
// that gets the focus back after its menu). So the page tracks the last input itself: a key marks the
// root element, a press of the mouse (or a touch or pen) clears the mark, and the focus ring shows on
// :focus-visible or on any focus while the root is marked. A click still shows no ring on what it clicked.

export const KEYBOARD_FOCUS_ATTR = 'data-keyboard-focus';

// Keys that only change another key or a click: Ctrl held for a shortcut, Shift for a Shift+click.
const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'Fn']);

// Tab, and Shift+Tab: WebKitGTK names the key Shift+Tab sends (ISO_Left_Tab) "Unidentified", so only its
// code tells it is the Tab key.
export const isTabKey = (event) => event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');

export function lastInputWasKeyboard(doc = document) {
  return doc.documentElement.hasAttribute(KEYBOARD_FOCUS_ATTR);
}

// Whether `el` has the focus the way a ring should show it.
export function hasKeyboardFocus(el) {
  if (!el || el.ownerDocument?.activeElement !== el) return false;
  if (lastInputWasKeyboard(el.ownerDocument)) return true;
  try {
    return el.matches(':focus-visible');
  } catch {
    // An engine without the pseudo-class: only the mark counts.
    return false;
  }
}

// Starts tracking on `doc`; returns the function that stops it.
export function trackKeyboardFocus(doc = document) {
  const root = doc.documentElement;
  const onKey = (event) => {
    if (MODIFIERS.has(event.key) || event.ctrlKey || event.metaKey || event.altKey) return;
    root.setAttribute(KEYBOARD_FOCUS_ATTR, '');
  };
  const onPointer = () => root.removeAttribute(KEYBOARD_FOCUS_ATTR);
  // Capturing, so a control that stops a key or a press on its way still counts it.
  doc.addEventListener('keydown', onKey, true);
  doc.addEventListener('pointerdown', onPointer, true);
  doc.addEventListener('mousedown', onPointer, true);
  return () => {
    doc.removeEventListener('keydown', onKey, true);
    doc.removeEventListener('pointerdown', onPointer, true);
    doc.removeEventListener('mousedown', onPointer, true);
    root.removeAttribute(KEYBOARD_FOCUS_ATTR);
  };
}
