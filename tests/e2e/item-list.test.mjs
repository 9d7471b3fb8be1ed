// The item list end to end: Chromium on the real front end against the test host, with records made
// through the dispatcher beforehand: cards, live search, the context menu at the window's edges,
// deleting with confirmation, and the photo masonry with its thumbnails.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { WINDOW, openBrowser, screenshotBoth } from './support/browser.mjs';
import { hostMissing, makeHome, startHost } from './support/host.mjs';
import { gradientPng } from './support/png.mjs';

const FIRST_LAUNCH_KEY = 'dravikstow-first-launch-done';
const LONG_NOTE = '含正反面两页扫描件，原件存放于书房抽屉第二格；复印件已于二〇二四年五月交学院办公室备案，如需再次提交请先联系辅导员确认所需份数与格式';

const blank = {
  subtitle: '',
  issuer: '',
  level: '',
  holder: '',
  participants: '',
  period_start: '',
  period_end: '',
  description: '',
  custom_data: '{}',
};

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

describe('item list', { skip: hostMissing }, () => {
  let home;
  let host;
  let browser;
  let page;

  const cards = () => page.locator('.card');
  const menu = () => page.locator('.ctx-menu');
  const dialog = () => page.locator('dialog[open]');
  const search = () => page.getByPlaceholder('搜索名称、单位、备注等…');
  const countText = () => page.locator('.count').innerText();
  const card = (title) => cards().filter({ has: page.locator('.card-title', { hasText: title }) });

  async function invoke(cmd, args) {
    const reply = await host.invoke(cmd, args);
    assert.equal(reply.status, 200, `${cmd}: ${JSON.stringify(reply.value)}`);
    return reply.value;
  }

  before(async () => {
    home = makeHome();
    host = await startHost(home);
    await invoke('open_vault');
    for (const { image, ...fields } of RECORDS) {
      const { id } = await invoke('create_item', { input: { ...blank, ...fields } });
      if (image) {
        await invoke('add_file', { itemId: id, fileName: 'notes.txt', bytes: [...Buffer.from('not a picture')] });
        await invoke('add_file', { itemId: id, fileName: 'photo.png', bytes: [...gradientPng(...image)] });
      }
    }
    browser = await openBrowser();
    // The tour belongs to the first launch; these tests start past it.
    await browser.context.addInitScript((key) => window.localStorage.setItem(key, '1'), FIRST_LAUNCH_KEY);
    page = await browser.newPage();
    await page.goto(host.url);
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    if (host) process.stderr.write(host.stderr());
    home?.remove();
  });

  it('shows the records of the category as cards', async () => {
    await page.locator('.page-title', { hasText: '证件材料' }).waitFor();
    await cards().nth(2).waitFor();
    assert.equal(await cards().count(), 3);
    assert.equal(await countText(), '3 条');
    // In the order the back end lists them.
    const listed = await invoke('list_items', { category: 'credential', search: null });
    assert.deepEqual(await page.locator('.card-title').allInnerTexts(), listed.map((r) => r.title));
    const lines = await card('居民身份证').locator('.card-line').allInnerTexts();
    assert.deepEqual(lines, ['身份证', '持有人：张三', `${LONG_NOTE.slice(0, 60)}…`]);
    assert.match(await card('学生证').locator('.card-date').innerText(), /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
    await screenshotBoth(page, 'item-list-cards');
  });

  it('filters as the user types and shows the empty text when nothing matches', async () => {
    await search().pressSequentially('成绩');
    await page.waitForFunction(() => document.querySelectorAll('.card').length === 1);
    assert.deepEqual(await page.locator('.card-title').allInnerTexts(), ['本科成绩单']);
    assert.equal(await countText(), '1 条');
    await search().fill('没有这样的记录');
    await page.getByText('暂无数据，点击右上角「新增」开始记录').waitFor();
    assert.equal(await countText(), '0 条');
    await screenshotBoth(page, 'item-list-no-hits');
    await page.locator('.search-input').hover();
    await page.getByRole('button', { name: '清除' }).click();
    await cards().nth(2).waitFor();
    assert.equal(await search().inputValue(), '');
  });

  it('opens the context menu at the pointer and keeps it inside the window near the edges', async () => {
    const box = await card('本科成绩单').boundingBox();
    await page.mouse.click(box.x + 40, box.y + 30, { button: 'right' });
    await menu().waitFor();
    assert.deepEqual(await page.locator('.ctx-menu-label').allInnerTexts(), ['查看详情', '编辑', '删除']);
    await page.waitForTimeout(200);
    const placed = await menu().boundingBox();
    assert.ok(Math.abs(placed.x - (box.x + 40)) <= 1 && Math.abs(placed.y - (box.y + 30)) <= 1, JSON.stringify(placed));
    await page.locator('.ctx-menu-item', { hasText: '编辑' }).hover();
    await screenshotBoth(page, 'item-list-menu');

    // A right click at the window's far corner: the menu ends 4 px inside both edges.
    await card('学生证').evaluate((el, [x, y]) => {
      el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y }));
    }, [WINDOW.width - 2, WINDOW.height - 2]);
    await page.waitForTimeout(200);
    const corner = await menu().boundingBox();
    assert.equal(Math.round(corner.x + corner.width), WINDOW.width - 4);
    assert.equal(Math.round(corner.y + corner.height), WINDOW.height - 4);

    await page.keyboard.press('Escape');
    await menu().waitFor({ state: 'detached' });
    await page.mouse.click(box.x + 40, box.y + 30, { button: 'right' });
    await menu().waitFor();
    // A press outside closes it and runs nothing.
    await page.mouse.click(WINDOW.width - 20, WINDOW.height - 20);
    await menu().waitFor({ state: 'detached' });
    assert.equal(await cards().count(), 3);
  });

  it('deletes a record from its menu only after confirmation', async () => {
    await card('学生证').click({ button: 'right' });
    await page.locator('.ctx-menu-item.danger', { hasText: '删除' }).click();
    await dialog().waitFor();
    assert.match(await dialog().innerText(), /删除确认/);
    assert.ok((await dialog().innerText()).includes('确定删除「学生证」吗？该操作不可恢复。'));
    await screenshotBoth(page, 'item-list-delete');
    await dialog().getByRole('button', { name: '取消' }).click();
    await dialog().waitFor({ state: 'detached' });
    assert.equal(await cards().count(), 3);

    await card('学生证').getByRole('button', { name: '删除' }).click();
    await dialog().getByRole('button', { name: '删除' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.card').length === 2);
    assert.equal(await countText(), '2 条');
    const left = await invoke('list_items', { category: 'credential', search: null });
    assert.deepEqual(left.map((r) => r.title).sort(), ['居民身份证', '本科成绩单'].sort());
    assert.deepEqual(await page.locator('.card-title').allInnerTexts(), left.map((r) => r.title));
  });

  it('lays photos out in columns with a thumbnail of each first picture', async () => {
    await page.locator('button[data-tag="photo"]').click();
    await page.locator('.cards.photo-masonry').waitFor();
    await page.waitForFunction(
      () => [...document.querySelectorAll('img.thumb-img')].filter((img) => img.complete && img.naturalWidth > 0).length === 4,
    );
    assert.equal(await page.locator('.card').count(), 5);
    assert.equal(await card('志愿服务').locator('.thumb-fallback').innerText(), '📷');
    const columns = () => page.locator('.cards').evaluate((el) => getComputedStyle(el).columnCount);
    assert.equal(await columns(), '3');
    await page.waitForTimeout(300);
    await screenshotBoth(page, 'item-list-photos');
    await page.setViewportSize({ width: 1300, height: WINDOW.height });
    assert.equal(await columns(), '4');
    await screenshotBoth(page, 'item-list-photos-wide');
    await page.setViewportSize({ width: 900, height: WINDOW.height });
    assert.equal(await columns(), '2');
    await page.setViewportSize(WINDOW);
  });

  it('hands a clicked card to the shell, which leaves the list for the record', async () => {
    await card('运动会').locator('.card-body').click();
    await page.locator('.cards').waitFor({ state: 'detached' });
    assert.equal(await page.locator('.search-input').count(), 0);
    assert.deepEqual(browser.errors, []);
  });
});
