// The focus ring follows the last input: after a key it shows wherever the focus is, however it got
// there; after a press of the mouse it does not show on what was pressed. Every ring of the kit and the
// pages keys on the same rule.
import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it } from 'vitest';
import { parse } from '@vue/compiler-sfc';
import postcss from 'postcss';
import { KEYBOARD_FOCUS_ATTR, hasKeyboardFocus, trackKeyboardFocus } from './keyboard-focus.js';

let stop = null;
afterEach(() => {
  stop?.();
  stop = null;
  document.body.innerHTML = '';
});

const key = (k, extra = {}) => new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra });
const press = () => new MouseEvent('mousedown', { bubbles: true, cancelable: true });
const pointer = () => new Event('pointerdown', { bubbles: true, cancelable: true });

describe('the last input', () => {
  it.each([
    ['nothing yet', [], false],
    ['Tab', [key('Tab')], true],
    ['a letter typed', [key('a')], true],
    ['a press of the mouse after a key', [key('Tab'), press()], false],
    ['a touch or pen after a key', [key('Tab'), pointer()], false],
    ['a key after a press of the mouse', [press(), key('ArrowDown')], true],
    ['Shift held after a press, for a Shift+click', [press(), key('Shift', { shiftKey: true })], false],
    ['Ctrl held after a press, for a shortcut', [press(), key('Control', { ctrlKey: true })], false],
    ['a shortcut after a press', [press(), key('c', { ctrlKey: true })], false],
  ])('after %s', (_, events, marked) => {
    stop = trackKeyboardFocus(document);
    document.body.innerHTML = '<button id="b"></button>';
    const button = document.getElementById('b');
    // A key stopped on its way (a control that handles it itself) still counts.
    button.addEventListener('keydown', (e) => e.stopPropagation());
    button.addEventListener('mousedown', (e) => e.stopPropagation());
    for (const event of events) button.dispatchEvent(event);
    expect(document.documentElement.hasAttribute(KEYBOARD_FOCUS_ATTR)).toBe(marked);
    button.focus();
    // The test engine matches :focus-visible on any focus, so only the marked side can be asked of it.
    if (marked) expect(hasKeyboardFocus(button)).toBe(true);
  });

  it('leaves no mark once stopped', () => {
    stop = trackKeyboardFocus(document);
    document.body.dispatchEvent(key('Tab'));
    stop();
    stop = null;
    expect(document.documentElement.hasAttribute(KEYBOARD_FOCUS_ATTR)).toBe(false);
    document.body.dispatchEvent(key('Tab'));
    expect(document.documentElement.hasAttribute(KEYBOARD_FOCUS_ATTR)).toBe(false);
  });
});

// Every style sheet of the front end: the kit's and each component's own.
const components = import.meta.glob('../**/*.vue', { query: '?raw', import: 'default', eager: true });
const kitCss = readFileSync(`${import.meta.dirname}/styles/winui.css`, 'utf8');
const sheets = [
  ['kit/styles/winui.css', kitCss],
  ...Object.entries(components).map(([path, source]) => [path, parse(source).descriptor.styles.map((s) => s.content).join('\n')]),
];

describe('focus rings', () => {
  it.each(sheets)('in %s also show on any focus after a key', (_, css) => {
    const missing = [];
    postcss.parse(css).walkRules((rule) => {
      const selectors = rule.selectors.map((s) => s.replace(/\s+/g, ' ').trim());
      for (const selector of selectors.filter((s) => s.includes(':focus-visible'))) {
        const twin = `:root[${KEYBOARD_FOCUS_ATTR}] ${selector.replaceAll(':focus-visible', ':focus')}`;
        if (!selectors.includes(twin)) missing.push(`${selector} (wants ${twin})`);
      }
    });
    expect(missing).toEqual([]);
  });

  it('are found in the kit and the pages', () => {
    const ringed = sheets.filter(([, css]) => css.includes(':focus-visible')).map(([path]) => path);
    expect(ringed).toEqual(
      expect.arrayContaining(['kit/styles/winui.css', '../components/About.vue', '../components/ItemCard.vue', '../components/WelcomeTour.vue', './WMenuFlyout.vue']),
    );
  });
});
