// A long list in the real window: 返回 from a record and a deletion keep the place at any depth, and the
// focus goes to the card the keyboard goes on from. The keys are real X key events.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { makeHome, seedThroughHost } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
import { openRealWindow, readWhen, realWindowMissing, settle } from './support/real-window.mjs';

const COUNT = 330;
// Cards of one, two and three summary lines: rows of different heights, as a real list has them.
const description = (i) => '说明文字'.repeat([0, 8, 15][i % 3]);

describe('the place in a long list', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;

  before(async () => {
    home = makeHome('zk-real-long-');
    await seedThroughHost(home, async (invoke) => {
      for (let i = 1; i <= COUNT; i += 1) {
        await invoke('create_item', {
          input: { ...emptyItem(), category: 'credential', title: `记录 ${String(i).padStart(3, '0')}`, holder: '张三', description: description(i) },
        });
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
