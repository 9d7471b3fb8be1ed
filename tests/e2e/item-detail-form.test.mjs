// Creating, showing and editing a record with custom fields and attachments,
// end to end: Chromium on the real front end against the test host.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openBrowser, screenshotBoth } from './support/browser.mjs';
import { hostMissing, makeHome, startHost } from './support/host.mjs';

const DEFS = [
  { category: 'experience', field_key: 'mentor_1', label: '指导老师', field_type: 'text' },
  { category: 'experience', field_key: 'hours_2', label: '时长', field_type: 'number' },
  { category: 'experience', field_key: 'rating_3', label: '评价', field_type: 'select', options: ['优秀', '良好'] },
];
const NOTES = '负责社区调研\n整理访谈记录';

describe('item form and item detail', { skip: hostMissing }, () => {
  let home;
  let host;
  let browser;
  let page;
  let picture;

  const button = (name) => page.getByRole('button', { name, exact: true });
  const dialog = () => page.locator('dialog[open]');
  const field = (label) => page.getByLabel(label, { exact: true });
  const detailRows = () =>
    page.locator('.detail-row').evaluateAll((rows) =>
      rows.map((r) => [r.querySelector('.detail-label').textContent, r.querySelector('.detail-value').innerText]),
    );
  const fileNames = () => page.locator('.file-name').allInnerTexts();

  async function pick(comboLabel, option) {
    await field(comboLabel).click();
    await page.getByRole('option', { name: option, exact: true }).click();
  }

  // A real PNG drawn by the browser, so the preview has something to show.
  async function drawPicture() {
    const dataUrl = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 480;
      canvas.height = 300;
      const g = canvas.getContext('2d');
      const sky = g.createLinearGradient(0, 0, 0, 300);
      sky.addColorStop(0, '#4a90d9');
      sky.addColorStop(1, '#cde7ff');
      g.fillStyle = sky;
      g.fillRect(0, 0, 480, 300);
      g.fillStyle = '#2f7d32';
      g.fillRect(0, 220, 480, 80);
      g.fillStyle = '#ffd54f';
      g.beginPath();
      g.arc(380, 70, 36, 0, Math.PI * 2);
      g.fill();
      return canvas.toDataURL('image/png');
    });
    return Buffer.from(dataUrl.split(',')[1], 'base64');
  }

  before(async () => {
    home = makeHome();
    host = await startHost(home);
    browser = await openBrowser();
    page = await browser.newPage();
    // Past the first-launch tour: this test starts in the main shell.
    await page.addInitScript(() => window.localStorage.setItem('dravikstow-first-launch-done', '1'));
    await page.goto(host.url);
    await page.locator('[data-zandell-drag-region]').first().waitFor();
    for (const def of DEFS) {
      assert.deepEqual(await host.invoke('save_custom_field', { def }), { status: 200, value: null });
    }
    picture = await drawPicture();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    if (host) process.stderr.write(host.stderr());
    home?.remove();
  });

  it('refuses a blank name, then creates the record and uploads the chosen files after it', async () => {
    await button('经历证明').click();
    await button('新增').click();
    await page.getByText('新增 · 经历证明').waitFor();
    await page.getByText('自定义字段').waitFor();
    await screenshotBoth(page, 'item-form-new');

    await field('经历名称 *').fill('   ');
    await button('保存').click();
    await dialog().waitFor();
    assert.match(await dialog().innerText(), /请填写名称/);
    await dialog().getByRole('button', { name: '确定' }).click();
    await dialog().waitFor({ state: 'detached' });

    await field('经历名称 *').fill('暑期社会实践');
    await pick('分类', '社会实践');
    await field('单位 / 组织').fill('某某社区');
    await field('开始时间').fill('2023-07');
    await field('结束时间').fill('2023-08');
    await field('描述').fill(NOTES);
    await field('指导老师').fill('李老师');
    await field('时长').fill('四十小时');
    await page.locator('.file-input').setInputFiles([
      { name: '合影.png', mimeType: 'image/png', buffer: picture },
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('访谈记录 1\n') },
      { name: 'spare.txt', mimeType: 'text/plain', buffer: Buffer.from('x') },
    ]);
    await page.locator('.pending-item').nth(2).waitFor();
    await page.locator('.pending-list').scrollIntoViewIfNeeded();
    await screenshotBoth(page, 'item-form-filled');
    await page.locator('.pending-item', { hasText: 'spare.txt' }).getByRole('button', { name: '移除' }).click();
    assert.equal(await page.locator('.pending-item').count(), 2);

    await button('保存').click();
    await page.locator('.card-title', { hasText: '暑期社会实践' }).waitFor();

    const { value: items } = await host.invoke('list_items', { category: 'experience', search: null });
    assert.equal(items.length, 1);
    assert.deepEqual(
      { ...items[0], id: 0, created_at: '', updated_at: '' },
      {
        id: 0,
        category: 'experience',
        title: '暑期社会实践',
        subtitle: '社会实践',
        issuer: '某某社区',
        level: '',
        holder: '',
        participants: '',
        period_start: '2023-07',
        period_end: '2023-08',
        description: NOTES,
        custom_data: '{"mentor_1":"李老师","hours_2":"四十小时","rating_3":""}',
        created_at: '',
        updated_at: '',
      },
    );
    const { value: files } = await host.invoke('list_files', { itemId: items[0].id });
    // The stored name keeps only safe characters.
    assert.deepEqual(files.map((f) => [f.file_name, f.mime_type, f.file_size]).sort(), [
      ['__.png', 'image/png', picture.length],
      ['notes.txt', 'text/plain', Buffer.byteLength('访谈记录 1\n')],
    ]);
  });

  it('shows the record with its fields, custom fields and attachments', async () => {
    await page.locator('.card-title', { hasText: '暑期社会实践' }).click();
    await page.locator('.file-item').nth(1).waitFor();
    await page.locator('.detail-section-head').waitFor();
    const rows = await detailRows();
    assert.deepEqual(rows.slice(0, -1), [
      ['分类', '社会实践'],
      ['单位 / 组织', '某某社区'],
      ['起止时间', '2023-07 ~ 2023-08'],
      ['备注 / 描述', NOTES],
      ['指导老师', '李老师'],
      ['时长', '四十小时'],
      ['评价', '-'],
    ]);
    assert.equal(rows.at(-1)[0], '更新时间');
    assert.match(rows.at(-1)[1], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.equal(await page.locator('.files-title').innerText(), '附件文件（2）');
    assert.deepEqual(await fileNames(), ['__.png', 'notes.txt']);
    assert.equal(await page.locator('.file-size').first().innerText(), `${(picture.length / 1024).toFixed(1)} KB`);
    await screenshotBoth(page, 'item-detail');
  });

  it('previews an image in the overlay and opens other files with the default application', async () => {
    await page.locator('.file-item', { hasText: '__.png' }).getByRole('button', { name: '预览' }).click();
    await page.locator('.preview-img').waitFor();
    const size = await page.locator('.preview-img').evaluate((img) => [img.naturalWidth, img.naturalHeight]);
    assert.deepEqual(size, [480, 300]);
    await screenshotBoth(page, 'item-detail-preview');
    // A press inside the box keeps it; one on the mask around it closes it.
    await page.locator('.preview-head').click();
    assert.equal(await page.locator('.preview-mask').count(), 1);
    await page.locator('.preview-mask').click({ position: { x: 10, y: 10 } });
    await page.locator('.preview-mask').waitFor({ state: 'detached' });

    await page.locator('.file-item', { hasText: 'notes.txt' }).getByRole('button', { name: '预览' }).click();
    await page.locator('.file-item', { hasText: '__.png' }).getByRole('button', { name: '打开' }).click();
    const opened = async () => (await fetch(`${host.url}/opened`)).json();
    for (let i = 0; i < 40 && (await opened()).length < 2; i += 1) await page.waitForTimeout(100);
    const paths = await opened();
    assert.equal(paths.length, 2);
    assert.match(paths[0], /notes\.txt$/);
    assert.match(paths[1], /\.png$/);
    assert.equal(await page.locator('.preview-mask').count(), 0);
  });

  it('adds files from the detail page and deletes one after confirmation', async () => {
    const pdf = { name: 'report.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(2048, 1) };
    await page.locator('.file-input').setInputFiles([pdf]);
    await page.getByText('附件文件（3）').waitFor();
    assert.deepEqual(await fileNames(), ['__.png', 'notes.txt', 'report.pdf']);
    const pdfSize = page.locator('.file-item', { hasText: 'report.pdf' }).locator('.file-size');
    assert.equal(await pdfSize.innerText(), '2.0 KB');

    await page.locator('.file-item', { hasText: 'notes.txt' }).getByRole('button', { name: '删除' }).click();
    await dialog().waitFor();
    assert.match(await dialog().innerText(), /确定删除文件「notes\.txt」？/);
    await screenshotBoth(page, 'item-detail-delete');
    await dialog().getByRole('button', { name: '取消' }).click();
    await dialog().waitFor({ state: 'detached' });
    assert.equal(await page.locator('.file-item').count(), 3);

    await page.locator('.file-item', { hasText: 'notes.txt' }).getByRole('button', { name: '删除' }).click();
    await dialog().getByRole('button', { name: '删除' }).click();
    await page.getByText('附件文件（2）').waitFor();
    assert.deepEqual(await fileNames(), ['__.png', 'report.pdf']);
  });

  it('edits the record from the detail page and writes the changes back', async () => {
    await button('编辑').click();
    await page.getByText('编辑 · 经历证明').waitFor();
    assert.equal(await field('经历名称 *').inputValue(), '暑期社会实践');
    assert.equal(await field('指导老师').inputValue(), '李老师');
    await field('经历名称 *').fill(' 暑期社会实践（二期） ');
    await pick('评价', '优秀');
    await screenshotBoth(page, 'item-form-edit');
    await button('保存').click();
    await page.locator('.card-title', { hasText: '二期' }).waitFor();

    const { value: items } = await host.invoke('list_items', { category: 'experience', search: null });
    assert.equal(items[0].title, ' 暑期社会实践（二期） ');
    assert.equal(items[0].custom_data, '{"mentor_1":"李老师","hours_2":"四十小时","rating_3":"优秀"}');
    const { value: files } = await host.invoke('list_files', { itemId: items[0].id });
    assert.equal(files.length, 2);
    assert.deepEqual(browser.errors, []);
  });
});
