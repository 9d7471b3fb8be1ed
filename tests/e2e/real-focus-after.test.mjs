// After an action the focus goes where the person acts next, in the real window, with real X key
// events: the neighbour of a deleted attachment or custom field, the record or field just saved (Enter in
// the field editor's name box saves; in the record form it moves on), the 预览 that opened a preview
// closed with Escape.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { makeHome, seedThroughHost } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
import { gradientPng } from './support/png.mjs';
import { eventually, openRealWindow, realWindowMissing, settle } from './support/real-window.mjs';

describe('the focus after an action in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;

  before(async () => {
    home = makeHome('zk-real-focus-');
    await seedThroughHost(home, async (invoke) => {
      await invoke('create_item', { input: { ...emptyItem(), category: 'credential', title: '较早的记录' } });
      // A second later: the newest, so the first card.
      await new Promise((r) => setTimeout(r, 1100));
      const { id } = await invoke('create_item', { input: { ...emptyItem(), category: 'credential', title: '有附件的记录' } });
      for (const name of ['a.png', 'b.png', 'c.png']) await invoke('add_file', { itemId: id, fileName: name, bytes: [...gradientPng(64, 40, [30, 90, 200], [240, 180, 60])] });
      for (const label of ['学号', '导师']) {
        await invoke('save_custom_field', { def: { category: 'credential', field_key: `k_${label}`, label, field_type: 'text' } });
      }
    });
    w = await openRealWindow({ home });
    await w.session.waitFor('.card');
  });

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  const keys = (...names) => w.keys(...names);
  const focusOn = (css) => w.session.execute((c) => document.querySelector(c).focus(), css);
  // What has the focus: a card's title, a file's name and the button, a custom field's label and the button.
  const focused = () =>
    w.session.execute(() => {
      const el = document.activeElement;
      const text = (e) => e?.textContent.replace(/[\uE000-\uF8FF]/g, '').trim() ?? null;
      return {
        card: text(el.closest('.card')?.querySelector('.card-title')),
        file: text(el.closest('.file-item')?.querySelector('.file-name')),
        field: text(el.closest('.cfm-item')?.querySelector('.cfm-item-label')),
        button: el.tagName === 'BUTTON' ? text(el) : null,
      };
    });
  const waitFocus = (want) =>
    w.session.waitUntil(async () => {
      const now = await focused();
      return Object.entries(want).every(([k, v]) => now[k] === v);
    }, { what: `the focus on ${JSON.stringify(want)}`, timeout: 30_000 }).catch(async (e) => {
      throw new Error(`${e.message}; it is on ${JSON.stringify(await focused())}`);
    });

  it('closes the preview with Escape and gives the focus back to its 预览', async () => {
    await focusOn('.card');
    await keys('Return');
    await w.session.waitFor('.file-item');
    await focusOn('.file-item[data-file-id] + .file-item .file-preview');
    await keys('Return');
    await w.session.waitFor('.preview-mask img.preview-img:not(.preview-img--decoding)');
    await keys('Escape');
    await w.session.waitGone('.preview-mask');
    await waitFocus({ file: 'b.png', button: '预览' });
  });

  it('gives the next attachment the focus after a deletion, and 添加文件 after the last', async () => {
    // 删除 of b.png; in the confirmation 取消 has the focus, Shift+Tab goes to 删除.
    await keys('Tab', 'Tab');
    await eventually(focused, { card: null, file: 'b.png', field: null, button: '删除' });
    await keys('Return', 'shift+Tab', 'Return');
    await waitFocus({ file: 'c.png', button: '预览' });
    await keys('Tab', 'Tab', 'Return', 'shift+Tab', 'Return');
    await waitFocus({ file: 'a.png', button: '预览' });
    await keys('Tab', 'Tab', 'Return', 'shift+Tab', 'Return');
    await waitFocus({ file: null, button: '添加文件' });
  });

  it('keeps the form on Enter in its name box, saves it on 保存 and gives the saved record\'s card the focus', async () => {
    await focusOn('.detail-back');
    await keys('Return');
    await w.session.waitFor('.card');
    // Back from the record, its card has the focus again; only then does the test move it on.
    await waitFocus({ card: '有附件的记录' });
    // The older record, second in the list: edited, it becomes the newest.
    await w.session.execute(() => document.querySelectorAll('.card')[1].focus());
    await keys('shift+F10', 'Down', 'Return');
    await w.session.waitFor('.item-form');
    await keys('End');
    await w.xdotool('type', '--delay', '30', '（改）');
    await settle(w.session);
    // Enter moves on to the next field; the form stays. Back past the name box, 保存 saves.
    await keys('Return');
    assert.equal(await w.session.execute(() => document.activeElement.closest('.form-row')?.dataset.field ?? null), 'subtitle');
    assert.ok(await w.session.execute(() => Boolean(document.querySelector('.item-form'))), 'the form is still open');
    await keys('shift+Tab', 'shift+Tab');
    assert.equal(await w.session.execute(() => document.activeElement.textContent.trim()), '保存');
    await keys('Return');
    await w.session.waitFor('.card');
    await waitFocus({ card: '较早的记录（改）' });
    assert.equal((await w.invoke('list_items', { category: 'credential', search: null }))[0].title, '较早的记录（改）');
  });

  it('saves a custom field on Enter in its name box and gives its entry the focus; a deletion gives it to the next entry', async () => {
    await (await w.session.find('.w-navigation-view__item[data-tag="app-settings"]')).click();
    await w.session.waitFor('.cfm-add');
    await focusOn('.cfm-add');
    await keys('Return');
    await w.session.waitFor('.cfm-name input');
    await w.xdotool('type', '--delay', '30', 'grade');
    await settle(w.session);
    await keys('Return');
    await waitFocus({ field: 'grade', button: '编辑' });
    const defs = await w.invoke('list_custom_fields', { category: 'credential' });
    assert.deepEqual(defs.map((d) => d.label), ['学号', '导师', 'grade']);
    // 删除 of 学号, then its confirmation.
    await w.session.execute(() => document.querySelector('.cfm-item .cfm-delete').focus());
    await keys('Return', 'shift+Tab', 'Return');
    await waitFocus({ field: '导师', button: '编辑' });
    assert.deepEqual(await w.pageErrors(), []);
  });
});
