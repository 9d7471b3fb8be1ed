// The item list in the real window, with records made through the page's bridge beforehand:
// cards, live search, the context menu at the window's edges, deleting
// with confirmation, the photo masonry with its thumbnails, the window at its smallest and at a
// large size, and the navigation pane as an overlay at a narrow width.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
import { pageHelpers } from './support/page.mjs';
import { gradientPng } from './support/png.mjs';
import { eventually, openRealWindow, realWindowMissing, WINDOW } from './support/real-window.mjs';
import { Key } from './support/webdriver.mjs';

const LONG_NOTE = '含正反面两页扫描件，原件存放于书房抽屉第二格；复印件已于二〇二四年五月交学院办公室备案，如需再次提交请先联系辅导员确认所需份数与格式';
const DATES = ['.card-date'];

const RECORDS = [
  { category: 'credential', title: '居民身份证', subtitle: '身份证', holder: '张三', description: LONG_NOTE },
  { category: 'credential', title: '本科成绩单', subtitle: '成绩单', holder: '张三', description: '第一至第六学期' },
  { category: 'credential', title: '学生证', subtitle: '学生证' },
  { category: 'photo', title: '毕业典礼合影', description: '礼堂前的全班合影', image: [640, 420, [30, 90, 200], [240, 180, 60]] },
  { category: 'photo', title: '社团招新', image: [300, 500, [200, 40, 90], [40, 200, 160]] },
  { category: 'photo', title: '志愿服务', description: '没有照片的相册' },
  { category: 'photo', title: '运动会', description: '4×100 米接力', image: [500, 500, [20, 20, 20], [120, 200, 250]] },
  { category: 'photo', title: '实验室开放日', image: [800, 300, [250, 250, 250], [90, 60, 180]] },
];

describe('item list in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;
  let s;
  let p;

  const card = (title) =>
    s.waitUntil(() => s.execute((t) => [...document.querySelectorAll('.card')].find((c) => c.querySelector('.card-title')?.textContent.trim() === t), title), {
      what: `the card ${title}`,
    });
  const countText = async () => (await s.find('.count')).text();
  const cardCount = () => p.count('.card');
  // Right press on the card, release just left of it: see contextClick.
  const rightClick = async (el, dx = 40, dy = 30) => {
    const r = await el.rect();
    await s.contextClick({ x: r.x + dx, y: r.y + dy }, { releaseAt: { x: r.x - 5, y: r.y + dy } });
    return { x: r.x + dx, y: r.y + dy };
  };
  const waitCards = (n) => s.waitUntil(async () => (await cardCount()) === n, { what: `${n} cards` });

  before(async () => {
    home = makeHome('zk-real-list-');
    w = await openRealWindow({ home });
    s = w.session;
    p = pageHelpers(s);
    for (const { image, ...fields } of RECORDS) {
      // The list is newest first by the second: each record in a second of its own keeps the
      // order, and so the pictures, the same in every run.
      await new Promise((r) => setTimeout(r, 1010 - (Date.now() % 1000)));
      const { id } = await w.invoke('create_item', { input: { ...emptyItem(), ...fields } });
      if (image) {
        await w.invoke('add_file', { itemId: id, fileName: 'notes.txt', bytes: [...Buffer.from('not a picture')] });
        await w.invoke('add_file', { itemId: id, fileName: 'photo.png', bytes: [...gradientPng(...image)] });
      }
    }
    await w.reload();
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  it('shows the records of the category as cards', async () => {
    await s.waitFor('.page-title', { text: '证件材料' });
    await waitCards(3);
    await eventually(countText, '3 条');
    const listed = await w.invoke('list_items', { category: 'credential', search: null });
    assert.deepEqual(await p.texts('.card-title'), listed.map((r) => r.title));
    const lines = await s.execute((c) => [...c.querySelectorAll('.card-line')].map((l) => l.innerText), await card('居民身份证'));
    assert.deepEqual(lines, ['身份证', '持有人：张三', `${LONG_NOTE.slice(0, 60)}…`]);
    assert.match(await (await (await card('学生证')).find('.card-date')).text(), /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
    await w.shoot('item-list-cards', { mask: DATES });
  });

  it('filters as the user types and shows the empty text when nothing matches', async () => {
    const search = await p.byPlaceholder('搜索名称、单位、备注等…');
    await search.sendKeys('成绩');
    await waitCards(1);
    assert.deepEqual(await p.texts('.card-title'), ['本科成绩单']);
    await eventually(countText, '1 条');
    await p.fill(search, '没有这样的记录');
    await p.text('暂无数据，点击右上角「新增」开始记录');
    await eventually(countText, '0 条');
    await w.shoot('item-list-no-hits', { blur: true });
    // The clear button shows while the box has the focus.
    await search.click();
    await (await p.button('清除')).click();
    await waitCards(3);
    assert.equal(await p.value(search), '');
  });

  it('opens the context menu at the pointer and keeps it inside the window near the edges', async () => {
    const at = await rightClick(await card('本科成绩单'));
    await s.waitFor('.ctx-menu');
    assert.deepEqual(await p.texts('.ctx-menu-label'), ['查看详情', '编辑', '删除']);
    await s.waitUntil(async () => {
      const placed = await (await s.find('.ctx-menu')).rect();
      return Math.abs(placed.x - at.x) <= 1 && Math.abs(placed.y - at.y) <= 1;
    }, { what: 'the menu at the pointer' });
    await s.moveTo(await p.one('.ctx-menu-item', '编辑', { exact: false }));
    await w.shoot('item-list-menu', { mask: DATES });

    // A right click at the window's far corner: the menu ends 4 px inside both edges.
    await s.execute(
      (el, x, y) => el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y })),
      await card('学生证'),
      WINDOW.width - 2,
      WINDOW.height - 2,
    );
    const inside = await s.waitUntil(async () => {
      const r = await (await s.find('.ctx-menu')).rect();
      return Math.round(r.x + r.width) === WINDOW.width - 4 && Math.round(r.y + r.height) === WINDOW.height - 4 && r;
    }, { what: 'the menu inside the corner' }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await (await s.find('.ctx-menu')).rect())}`);
    });
    assert.ok(inside);

    await s.pressKeys(Key.ESCAPE);
    await s.waitGone('.ctx-menu');
    await rightClick(await card('本科成绩单'));
    await s.waitFor('.ctx-menu');
    // A press outside closes it and runs nothing.
    await s.clickAt({ x: WINDOW.width - 20, y: WINDOW.height - 20 });
    await s.waitGone('.ctx-menu');
    assert.equal(await cardCount(), 3);
  });

  it('deletes a record from its menu only after confirmation', async () => {
    await rightClick(await card('学生证'));
    await (await p.one('.ctx-menu-item.danger', '删除', { exact: false })).click();
    const dialog = await p.dialog();
    assert.match(await dialog.text(), /删除确认/);
    assert.ok((await dialog.text()).includes('确定删除「学生证」吗？该操作不可恢复。'));
    await w.shoot('item-list-delete', { mask: DATES });
    await (await p.one('dialog[open] button', '取消')).click();
    await s.waitGone('dialog[open]');
    assert.equal(await cardCount(), 3);

    const del = await s.execute((c) => [...c.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === '删除' || b.title === '删除' || b.innerText.includes('删除')), await card('学生证'));
    await s.moveTo(await card('学生证'));
    await del.click();
    await (await p.one('dialog[open] button', '删除')).click();
    await waitCards(2);
    await eventually(countText, '2 条');
    const left = await w.invoke('list_items', { category: 'credential', search: null });
    assert.deepEqual(left.map((r) => r.title).sort(), ['居民身份证', '本科成绩单'].sort());
    assert.deepEqual(await p.texts('.card-title'), left.map((r) => r.title));
  });

  it('lays photos out in columns with a thumbnail of each first picture, at every window size', async () => {
    await (await s.find('button[data-tag="photo"]')).click();
    await s.waitFor('.cards.photo-masonry');
    await s.waitUntil(() => s.execute(() => [...document.querySelectorAll('img.thumb-img')].filter((img) => img.complete && img.naturalWidth > 0).length === 4), {
      what: 'four thumbnails',
      timeout: 20_000,
    });
    assert.equal(await cardCount(), 5);
    assert.equal(await (await (await card('志愿服务')).find('.thumb-fallback')).text(), '📷');
    const columns = () => s.execute(() => getComputedStyle(document.querySelector('.cards')).columnCount);
    assert.equal(await columns(), '3');
    await w.shoot('item-list-photos', { mask: DATES });
    for (const [width, height, count] of [
      [1300, WINDOW.height, '4'],
      [900, WINDOW.height, '2'],
    ]) {
      await w.resize(width, height);
      assert.equal(await columns(), count, `${width} px wide`);
    }
    await w.resize(1600, 1000);
    await w.shoot('window-1600x1000', { mask: DATES });
    await w.resize(860, 600);
    await w.shoot('window-860x600', { mask: DATES });
  });

  it('opens the navigation pane over the page at a narrow width and closes it with Escape', async () => {
    await (await s.find('.w-navigation-view__toggle')).click();
    await s.waitFor('.w-navigation-view.is-overlay');
    await w.shoot('navigation-overlay-860x600', { mask: DATES });
    await s.pressKeys(Key.ESCAPE);
    await s.waitGone('.w-navigation-view.is-overlay');
    await w.resize(WINDOW.width, WINDOW.height);
  });

  it('hands a clicked card to the shell, which leaves the list for the record', async () => {
    await (await (await card('运动会')).find('.card-body')).click();
    await s.waitGone('.cards');
    assert.equal(await p.count('.search-input'), 0);
  });
});
