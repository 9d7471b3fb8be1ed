// A long list in the real window: 返回 from a record and a deletion keep the place at any depth, and the
// focus goes to the card the keyboard goes on from. The keys are real X key events.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { makeHome, seedThroughHost, startHost } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
import { openPlainWindow } from './support/plain-window.mjs';
import { openRealWindow, readWhen, realWindowMissing, settle } from './support/real-window.mjs';
import { decodePng } from './support/screenshots.mjs';

const COUNT = 330;
// Cards of one, two and three summary lines: rows of different heights, as a real list has them.
const description = (i) => '说明文字'.repeat([0, 8, 15][i % 3]);
// A home holding `count` records 记录 001, 记录 002, … of the first category, then what `more` adds.
const seededHome = async (prefix, count, more = async () => {}) => {
  const home = makeHome(prefix);
  await seedThroughHost(home, async (invoke) => {
    for (let i = 1; i <= count; i += 1) {
      await invoke('create_item', {
        input: { ...emptyItem(), category: 'credential', title: `记录 ${String(i).padStart(3, '0')}`, holder: '张三', description: description(i) },
      });
    }
    await more(invoke);
  });
  return home;
};

describe('the place in a long list', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;

  before(async () => {
    home = await seededHome('zk-real-long-', COUNT);
    w = await openRealWindow({ home });
    await w.session.waitFor('.card');
  });

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  const keys = (...names) => w.keys(...names);
  // The scroll position, the focused card's title, and where each built card stands in the scroll area.
  const state = () =>
    w.session.execute(() => {
      const area = document.querySelector('.page-scroll');
      const top = area.getBoundingClientRect().top;
      const places = {};
      for (const card of document.querySelectorAll('.card')) places[card.querySelector('.card-title').textContent] = Math.round(card.getBoundingClientRect().top - top);
      const focused = document.activeElement;
      return {
        scrollTop: Math.round(area.scrollTop),
        focused: focused?.classList.contains('card') ? focused.querySelector('.card-title').textContent : focused?.tagName.toLowerCase(),
        places,
        count: document.querySelector('.count').textContent,
      };
    });
  // Scrolls the list to `y` and focuses the first card wholly in view: its title.
  const scrollAndFocus = (y) =>
    w.session.execute(async (to) => {
      const area = document.querySelector('.page-scroll');
      area.scrollTop = to;
      for (let i = 0; i < 4; i += 1) await new Promise((r) => requestAnimationFrame(r));
      const box = area.getBoundingClientRect();
      const card = [...document.querySelectorAll('.card')].find((c) => c.getBoundingClientRect().top >= box.top && c.getBoundingClientRect().bottom <= box.bottom);
      card.focus({ preventScroll: true });
      return card.querySelector('.card-title').textContent;
    }, y);
  const waitFocusedCard = () =>
    w.session.waitUntil(() => w.session.execute(() => document.activeElement?.classList.contains('card')), { what: 'a card to have the focus' });

  for (const depth of [5005, 19996, 30032]) {
    it(`brings a card opened at ${depth} px back where it stood, with the focus, on 返回`, async () => {
      const title = await scrollAndFocus(depth);
      await settle(w.session);
      const left = await state();
      assert.equal(left.focused, title);
      await keys('Return');
      await w.session.waitFor('.item-detail');
      // 返回 has the focus on the record's page.
      await keys('Return');
      await w.session.waitFor('.card');
      await waitFocusedCard();
      await settle(w.session);
      const back = await readWhen(state, (now) => now.focused === title && Math.abs(now.places[title] - left.places[title]) <= 2);
      assert.equal(back.focused, title);
      assert.ok(Math.abs(back.places[title] - left.places[title]) <= 2, `the card stands at ${back.places[title]}, stood at ${left.places[title]}`);
      assert.ok(Math.abs(back.scrollTop - left.scrollTop) <= 40, `scrolled to ${back.scrollTop}, left at ${left.scrollTop}`);
    });
  }

  it('keeps the place after a deletion deep in the list, the next card taking the focus', async () => {
    const title = await scrollAndFocus(19996);
    await settle(w.session);
    const left = await state();
    const listed = await w.invoke('list_items', { category: 'credential', search: null });
    const next = listed[listed.findIndex((i) => i.title === title) + 1].title;
    // The card's menu, its third entry "删除"; in the confirmation 取消 has the focus, Tab goes to 删除.
    await keys('shift+F10', 'Down', 'Down', 'Return');
    await w.session.waitFor('dialog[open]');
    await keys('shift+Tab', 'Return');
    await w.session.waitGone('dialog[open]');
    await w.session.waitUntil(async () => (await state()).count === `${COUNT - 1} 条`, { what: 'the list to load again' });
    await waitFocusedCard();
    await settle(w.session);
    const now = await readWhen(state, (at) => at.focused === next && Math.abs(at.places[next] - left.places[title]) <= 2);
    assert.equal(now.places[title], undefined, 'the deleted card is gone');
    assert.equal(now.focused, next);
    assert.ok(Math.abs(now.places[next] - left.places[title]) <= 2, `the next card stands at ${now.places[next]}, the deleted one stood at ${left.places[title]}`);
    assert.deepEqual(await w.pageErrors(), []);
  });
});

describe('the ends of a long list', { skip: realWindowMissing, timeout: 600_000 }, () => {
  const RECORDS = 227;
  let home;
  let w;

  before(async () => {
    home = await seededHome('zk-real-ends-', RECORDS);
    w = await openRealWindow({ home });
    await w.session.waitFor('.card');
  });

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  const keys = (...names) => w.keys(...names);
  // The list's scroll height and the focused card's place, frame by frame, from here until `frames()`.
  const watchFrames = () =>
    w.session.execute(() => {
      const seen = [];
      window.__zkFrames = seen;
      const look = () => {
        if (window.__zkFrames !== seen) return;
        const area = document.querySelector('.page-scroll');
        seen.push({ height: area.scrollHeight, client: area.clientHeight, cards: document.querySelectorAll('.card').length });
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
  const frames = () =>
    w.session.execute(() => {
      const seen = window.__zkFrames;
      window.__zkFrames = null;
      return seen;
    });
  // The focused card's title and whether it stands wholly inside the scroll area.
  const focusedCard = () =>
    w.session.execute(() => {
      const card = document.activeElement;
      if (!card?.classList.contains('card')) return null;
      const area = document.querySelector('.page-scroll').getBoundingClientRect();
      const box = card.getBoundingClientRect();
      return { title: card.querySelector('.card-title').textContent, inView: box.top >= area.top - 1 && box.bottom <= area.bottom + 1 };
    });

  for (const [width, height] of [
    [1120, 760],
    [860, 600],
  ]) {
    it(`reaches the last record with one End and the first with one Home at ${width}x${height}, the scroll bar keeping its length all along`, async () => {
      await w.resize(width, height);
      // The list shown afresh, watched from its first frame.
      await (await w.session.find('.w-navigation-view__item[data-tag="certificate"]')).click();
      await w.session.waitFor('.empty');
      await watchFrames();
      await (await w.session.find('.w-navigation-view__item[data-tag="credential"]')).click();
      await w.session.waitFor('.card');
      await settle(w.session);
      // Records saved in the same second come in the back end's order.
      const listed = await w.invoke('list_items', { category: 'credential', search: null });
      const [first, last] = [listed[0].title, listed.at(-1).title];
      await w.session.execute(() => document.querySelector('.card').focus());
      assert.deepEqual(await focusedCard(), { title: first, inView: true });
      await keys('End');
      await w.session.waitUntil(async () => (await focusedCard())?.title === last, { what: 'the last record to have the focus' });
      await settle(w.session);
      assert.deepEqual(await focusedCard(), { title: last, inView: true });
      await keys('Home');
      await w.session.waitUntil(async () => (await focusedCard())?.title === first, { what: 'the first record to have the focus' });
      await settle(w.session);
      assert.deepEqual(await focusedCard(), { title: first, inView: true });
      // The scroll bar's thumb is as long against its track as the visible part against the whole: from the
      // list's first frame on, rows measured on the way may correct the length by less than a pixel, never
      // make it jump.
      const thumbs = (await frames()).filter((f) => f.cards > 0).map((f) => (f.client * f.client) / f.height);
      assert.ok(thumbs.length > 0);
      const spread = Math.max(...thumbs) - Math.min(...thumbs);
      assert.ok(spread < 1, `thumb lengths seen: ${[...new Set(thumbs.map((t) => t.toFixed(1)))].join(', ')} px`);
      // Home goes to the very top, the page's heading and search box in view again.
      assert.equal(await w.session.execute(() => document.querySelector('.page-scroll').scrollTop), 0);
    });
  }
});

// In the window as a person starts it, nothing can look inside the page: the card each key reached is the
// one the next keys delete, read back from the data.
describe('the ends of a long list in the plain window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  const PASSWORD = 'Ends-keys 7';
  let home;
  let w;
  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  const listed = async () => {
    const host = await startHost(home);
    try {
      await host.invoke('verify_password', { password: PASSWORD });
      return (await host.invoke('list_items', { category: 'credential', search: null })).value;
    } finally {
      await host.stop();
    }
  };

  // Where the page's scroll bar thumb stands in a picture of the window: the dark run of the bar's column
  // at the window's right edge. The picture stays in ZK_SHOTS, when it names a folder, for a person to see.
  const scrollThumb = async (name) => {
    const path = join(process.env.ZK_SHOTS ?? home.home, `long-list-${name}.png`);
    await w.shot(`PNG24:${path}`);
    const { width, height, pixels } = decodePng(readFileSync(path));
    const dark = [];
    for (let y = 0; y < height; y += 1) if (pixels[(y * width + width - 7) * 4] < 140) dark.push(y);
    assert.ok(dark.length > 0, 'a scroll bar thumb');
    return { top: dark[0], bottom: dark.at(-1), height };
  };

  it('deletes the last record after one End and the first after one Home', async () => {
    home = await seededHome('zk-plain-ends-', 227, (invoke) => invoke('set_password', { password: PASSWORD }));
    const before = await listed();
    w = await openPlainWindow({ home });
    await w.type(PASSWORD);
    await w.press('Return');
    // From the page's body: the pane's toggle, its entries (one stop), 新增, the search box, the first card.
    await w.keys('Tab', 'Tab', 'Tab', 'Tab', 'Tab');
    await w.press('End');
    // The scroll bar's thumb stands at the foot of its track.
    const atEnd = await scrollThumb('end');
    assert.ok(atEnd.bottom >= atEnd.height - 10, `the thumb spans ${atEnd.top}-${atEnd.bottom} of ${atEnd.height}`);
    // The card's menu, its third entry 删除; in the confirmation 取消 has the focus, shift+Tab goes to 删除.
    const deleteFocused = async () => {
      await w.keys('shift+F10', 'Down', 'Down');
      await w.press('Return');
      await w.keys('shift+Tab');
      await w.press('Return');
    };
    await deleteFocused();
    await w.press('Home');
    const atTop = await scrollThumb('home');
    assert.ok(atTop.top <= 45, `the thumb spans ${atTop.top}-${atTop.bottom} of ${atTop.height}`);
    await deleteFocused();
    await w.close();
    w = null;
    const after = new Set((await listed()).map((i) => i.id));
    const gone = before.filter((item) => !after.has(item.id)).map((item) => item.title);
    assert.deepEqual(gone, [before[0].title, before.at(-1).title]);
  });
});
