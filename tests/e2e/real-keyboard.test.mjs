// The keyboard, the focus and the scroll positions in the real WebKitGTK window: what a person
// working without a mouse meets on the lock screen, the record list, its context menu, the
// navigation pane, a record's page with its image preview, the form and the field editor.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome, seedThroughHost } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
import { pageHelpers } from './support/page.mjs';
import { gradientPng } from './support/png.mjs';
import { eventually, openRealWindow, readWhen, realWindowMissing, settle } from './support/real-window.mjs';
import { Key } from './support/webdriver.mjs';

const PASSWORD = 'keyboard-1';
describe('keyboard, focus and scroll positions in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;
  let p;
  const COUNT = 40;

  // What has the focus: its classes, its text box's placeholder, a card's title.
  const focused = () =>
    w.session.execute(() => {
      const el = document.activeElement;
      return {
        tag: el?.tagName.toLowerCase() ?? null,
        classes: [...(el?.classList ?? [])],
        placeholder: el?.getAttribute('placeholder') ?? null,
        title: el?.querySelector?.('.card-title')?.textContent ?? null,
        // Icon glyphs (the private use area) are no part of the name.
        label: (el?.getAttribute('aria-label') ?? el?.textContent ?? '').replace(/[\uE000-\uF8FF]/g, '').trim(),
        tagOfNav: el?.dataset?.tag ?? null,
      };
    });
  const press = async (...keys) => {
    await w.session.pressKeys(...keys);
    await settle(w.session);
  };
  const scrollTop = () => w.session.execute(() => document.querySelector('.page-scroll').scrollTop);
  const menuShown = async () => (await p.count('.ctx-menu')) === 1;

  before(async () => {
    home = makeHome('zk-real-keys-');
    await seedThroughHost(home, async (invoke) => {
      for (let i = COUNT; i >= 1; i -= 1) {
        // The record with a picture a second later than the rest: the newest, so the first in the list.
        if (i === 1) await new Promise((r) => setTimeout(r, 1100));
        const { id } = await invoke('create_item', {
          input: { ...emptyItem(), category: 'credential', title: `记录 ${String(i).padStart(2, '0')}`, subtitle: '身份证', holder: '张三' },
        });
        if (i === 1) await invoke('add_file', { itemId: id, fileName: 'scan.png', bytes: [...gradientPng(320, 200, [30, 90, 200], [240, 180, 60])] });
      }
      await invoke('set_password', { password: PASSWORD });
    });
    w = await openRealWindow({ home });
    p = pageHelpers(w.session);
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  it('starts the lock screen with the caret in the password box', async () => {
    await p.text('此应用已启用密码保护，请输入密码以继续');
    await settle(w.session);
    await eventually(async () => (await focused()).placeholder, '请输入密码');
    // Typing goes straight in, and Enter unlocks.
    await w.session.typeKeys(PASSWORD);
    await press(Key.ENTER);
    await w.session.waitFor('.card');
  });

  it('moves between cards with the arrows and opens the focused one with Enter', async () => {
    const titles = await p.texts('.card-title');
    await w.session.execute(() => document.querySelector('.card').focus());
    await press(Key.ARROW_RIGHT);
    await eventually(async () => (await focused()).title, titles[1]);
    await press(Key.ARROW_DOWN);
    await eventually(async () => (await focused()).title, titles[3], { message: 'down by one row of two' });
    await press(Key.HOME);
    const first = await focused();
    assert.equal(first.title, titles[0]);
    await press(Key.ENTER);
    await w.session.waitFor('.item-detail');
    await eventually(async () => (await w.session.find('.detail-title')).text(), first.title);
    await (await p.button('返回')).click();
    await w.session.waitFor('.card');
    // Back on the list, the record just left has the focus.
    await eventually(async () => (await focused()).title, first.title);
  });

  it('reaches the last record from the keyboard though only a screenful of cards is built', async () => {
    const built = await p.count('.card');
    assert.ok(built < COUNT, `${built} of ${COUNT} cards built`);
    await eventually(async () => (await w.session.find('.count')).text(), `${COUNT} 条`);
    // In the order the list has them (the newest change first).
    const listed = await w.invoke('list_items', { category: 'credential', search: null });
    await w.session.execute(() => document.querySelector('.card').focus());
    await press(Key.END);
    await eventually(async () => (await focused()).title, listed.at(-1).title);
    assert.equal(await p.count('.card') < COUNT, true, 'still only a screenful built at the end');
    await press(Key.HOME);
    await eventually(async () => (await focused()).title, listed[0].title);
  });

  for (const [name, open] of [
    ['Shift+F10', () => press(Key.SHIFT, Key.F10)],
    ['the context-menu key', async () => {
      await w.xdotool('key', '--clearmodifiers', 'Menu');
      await settle(w.session);
    }],
  ]) {
    it(`opens a card's menu with ${name}, focus inside; arrows move, Escape gives the focus back`, async () => {
      await w.session.execute(() => document.querySelectorAll('.card')[1].focus());
      const card = await focused();
      await open();
      await eventually(menuShown, true, { message: 'the menu shows' });
      await eventually(async () => (await focused()).classes, ['ctx-menu-item']);
      await eventually(async () => (await focused()).label, '查看详情');
      await press(Key.ARROW_DOWN);
      await eventually(async () => (await focused()).label, '编辑');
      await press(Key.ARROW_DOWN);
      await press(Key.ARROW_DOWN);
      await eventually(async () => (await focused()).label, '查看详情', { message: 'the arrows wrap around' });
      await press(Key.ESCAPE);
      await eventually(menuShown, false);
      await eventually(async () => (await focused()).title, card.title);
    });
  }

  it('acts on Enter in the menu: 编辑 opens the form with the caret in its first field', async () => {
    await w.session.execute(() => document.querySelectorAll('.card')[2].focus());
    await press(Key.SHIFT, Key.F10);
    await press(Key.ARROW_DOWN);
    await press(Key.ENTER);
    await w.session.waitFor('.item-form');
    const field = await readWhen(focused, (f) => f.tag === 'input');
    assert.equal(field.tag, 'input');
    assert.equal(field.placeholder, '如：身份证 / 成绩单 / 学生证');
    await (await p.button('取消')).click();
    await w.session.waitFor('.card');
  });

  it('makes the navigation pane one Tab stop moved with the arrows, and leaves the caption buttons out', async () => {
    // From the pane's toggle button: one Tab to the pane's entries, the next one out of the pane.
    await w.session.execute(() => document.querySelector('.w-navigation-view__toggle').focus());
    await press(Key.TAB);
    await eventually(async () => (await focused()).tagOfNav, 'credential', { message: 'the Tab stop of the pane is the selected entry' });
    await press(Key.TAB);
    await eventually(async () => (await focused()).tagOfNav, null, { message: 'the next Tab leaves the pane' });
    // Backwards from the toggle, past the title bar: its buttons are no Tab stops.
    await w.session.execute(() => document.querySelector('.w-navigation-view__toggle').focus());
    await press(Key.SHIFT, Key.TAB);
    await eventually(async () => (await focused()).classes.includes('titlebar-button'), false);
    assert.equal(await w.session.execute(() => [...document.querySelectorAll('.titlebar-button')].every((b) => b.tabIndex === -1)), true);
    await w.session.execute(() => document.querySelector('.w-navigation-view__item[data-tag="credential"]').focus());
    await press(Key.ARROW_DOWN);
    await eventually(async () => (await focused()).tagOfNav, 'certificate');
    await press(Key.ARROW_UP);
    await press(Key.ARROW_UP);
    await eventually(async () => (await focused()).tagOfNav, 'about', { message: 'up from the first entry wraps to the footer' });
    await press(Key.ARROW_DOWN);
    await press(Key.ARROW_DOWN);
    await press(Key.ENTER);
    await p.text('获奖证书', { css: '.page-title' });
    await (await w.session.find('.w-navigation-view__item[data-tag="credential"]')).click();
    await w.session.waitFor('.card');
  });

  it('opens a record at the top of the page, and 返回 brings the list back where it was', async () => {
    await w.session.execute(() => {
      document.querySelector('.page-scroll').scrollTop = 700;
    });
    await settle(w.session);
    const before = await scrollTop();
    assert.ok(before > 300, `the list scrolled to ${before}`);
    const target = await w.session.execute(() => {
      const area = document.querySelector('.page-scroll').getBoundingClientRect();
      const card = [...document.querySelectorAll('.card')].find((c) => c.getBoundingClientRect().top > area.top + 40);
      return card.querySelector('.card-body');
    });
    const title = await w.session.execute((el) => el.querySelector('.card-title').textContent, target);
    // Where that card stands in the scroll area: the way back must show it at the same place.
    const placeOf = (t) =>
      w.session.execute((wanted) => {
        const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('.card-title').textContent === wanted);
        return card ? Math.round(card.getBoundingClientRect().top - document.querySelector('.page-scroll').getBoundingClientRect().top) : null;
      }, t);
    const place = await placeOf(title);
    await w.session.clickAt(target);
    await w.session.waitFor('.item-detail');
    await eventually(scrollTop, 0);
    await (await p.button('返回')).click();
    await w.session.waitFor('.card');
    await settle(w.session);
    await readWhen(() => placeOf(title), (at) => Math.abs(at - place) <= 2);
    assert.ok(Math.abs((await placeOf(title)) - place) <= 2, `the card is back at ${await placeOf(title)}, was at ${place}`);
    assert.ok(Math.abs((await scrollTop()) - before) <= 40, `back at ${await scrollTop()}, left at ${before}`);
    await eventually(async () => (await focused()).title, title);
  });

  it('closes the image preview with Escape and gives the focus back to 预览', async () => {
    // The record with the picture is the newest, the first of the list: Home reaches it from any card.
    await w.session.execute(() => document.querySelectorAll('.card')[3].focus());
    await press(Key.HOME);
    await eventually(async () => (await focused()).title, '记录 01');
    await press(Key.ENTER);
    await w.session.waitFor('.item-detail');
    // The new page's first control takes the focus, as it would in a Windows application.
    await eventually(async () => (await focused()).label, '返回');
    await (await p.button('预览')).click();
    // Shown once decoded.
    await w.session.waitFor('.preview-mask img.preview-img:not(.preview-img--decoding)');
    // The dimming lies over the whole window: pane and title bar included.
    await w.shoot('item-detail-preview-window');
    await press(Key.ESCAPE);
    await w.session.waitGone('.preview-mask');
    await eventually(async () => (await focused()).label, '预览');
    await (await p.button('返回')).click();
    await w.session.waitFor('.card');
  });

  it('puts the caret in the custom-field editor, brought into view', async () => {
    await (await w.session.find('.w-navigation-view__item[data-tag="app-settings"]')).click();
    await w.resize(860, 600);
    await (await p.button('添加字段')).click();
    await settle(w.session);
    const seen = () =>
      w.session.execute(() => {
        const el = document.activeElement;
        const box = el.getBoundingClientRect();
        return { placeholder: el.getAttribute('placeholder'), inView: box.top >= 0 && box.bottom <= innerHeight };
      });
    await eventually(seen, { placeholder: '如：学历、证书编号', inView: true });
    assert.deepEqual(await w.pageErrors(), []);
  });
});
