// Finding the front end's controls the way a person does, by their text, label or role, for the
// real-window tests: `const p = pageHelpers(window.session)`, then `await (await p.button('保存')).click()`.
import assert from 'node:assert/strict';
import { readWhen, settle } from './real-window.mjs';

// Runs in the page: the shown elements matching `css` whose text (or accessible name) is `text`.
const FIND = `
const [css, text, exact, enabled] = arguments;
const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
// Icon glyphs (the private use area) are no part of a control's name.
const norm = (s) => (s ?? '').replace(/[\\uE000-\\uF8FF]/g, '').replace(/\\s+/g, ' ').trim();
const names = (el) => [norm(el.innerText), norm(el.getAttribute('aria-label')), norm(el.getAttribute('title')), norm(el.getAttribute('placeholder'))];
const usable = (el) => !enabled || (!el.disabled && el.getAttribute('aria-disabled') !== 'true');
return [...document.querySelectorAll(css)].filter((el) => shown(el) && usable(el) && (text === null || names(el).some((n) => (exact ? n === text : n.includes(text)))));
`;

export function pageHelpers(session) {
  const all = (css, text = null, exact = true, enabled = false) => session.execute(FIND, css, text, exact, enabled);
  // The first match that is shown and, unless `enabled` is false, not disabled: a click on a
  // disabled control would do nothing, silently.
  const one = (css, text = null, { exact = true, timeout, enabled = true } = {}) =>
    session.waitUntil(async () => (await all(css, text, exact, enabled))[0], { timeout, what: `${css} "${text ?? ''}"` });

  const helpers = {
    all,
    one,
    // A shown button (or role=button) whose text or label is `name`.
    button: (name, options) => one('button, [role="button"], a.w-button', name, options),
    // Any shown element whose text contains `text` (the innermost one).
    async text(text, { css = '*', timeout } = {}) {
      return session.waitUntil(
        async () => {
          const found = await all(css, text, false);
          // The last match in document order is the deepest one.
          return found.at(-1);
        },
        { timeout, what: `text "${text}"` },
      );
    },
    // The control labelled `label` (a <label> whose id the control names in aria-labelledby).
    field: (label, { timeout } = {}) =>
      session.waitUntil(
        () =>
          session.execute((wanted) => {
            const norm = (s) => (s ?? '').replace(/\s+/g, ' ').trim();
            for (const l of document.querySelectorAll('label[id]')) {
              if (norm(l.textContent) !== wanted) continue;
              const control = document.querySelector(`[aria-labelledby~="${CSS.escape(l.id)}"]`);
              if (control) return control;
            }
            return null;
          }, label),
        { timeout, what: `the field "${label}"` },
      ),
    byPlaceholder: (text, options) => one('input, textarea', text, options),
    // Replaces what a text box holds with `text`, typed as keys.
    async fill(el, text) {
      await el.clear();
      if (text) await el.sendKeys(text);
    },
    dialog: () => session.waitFor('dialog[open]'),
    async closeDialog(title, body) {
      const dialog = await session.waitFor('dialog[open]');
      const text = await readWhen(() => dialog.text(), (t) => t.includes(title) && (!body || t.includes(body)));
      assert.ok(text.includes(title), text);
      if (body) assert.ok(text.includes(body), text);
      await (await one('dialog[open] button', '确定')).click();
      await session.waitGone('dialog[open]');
      // The dialog's exit animation still covers the page.
      await settle(session);
    },
    // Opens a combo box and picks the option with the text `label`.
    async pick(combo, label) {
      await combo.click();
      await (await one('[role="option"]', label)).click();
      await session.waitGone('[role="listbox"]');
    },
    value: (el) => el.property('value'),
    texts: (css) => session.execute((c) => [...document.querySelectorAll(c)].map((el) => el.innerText), css),
    count: (css) => session.execute((c) => document.querySelectorAll(c).length, css),
  };
  return helpers;
}
