// Creating, showing and editing a record with custom fields and attachments in the real window:
// files reach the <input type=file> as paths from WebDriver, the image preview shows the picture,
// and opening a file starts the default application (a recorder in the temporary home).
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome } from './support/host.mjs';
import { pageHelpers } from './support/page.mjs';
import { gradientPng } from './support/png.mjs';
import { eventually, openRealWindow, realWindowMissing } from './support/real-window.mjs';
import { Key } from './support/webdriver.mjs';

const DEFS = [
  { category: 'experience', field_key: 'mentor_1', label: '指导老师', field_type: 'text' },
  { category: 'experience', field_key: 'hours_2', label: '时长', field_type: 'number' },
  { category: 'experience', field_key: 'rating_3', label: '评价', field_type: 'select', options: ['优秀', '良好'] },
];
const NOTES = '负责社区调研\n整理访谈记录';
const UPDATED = ['.detail-row:last-child .detail-value'];

describe('item form and item detail in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;
  let s;
  let p;
  let files;
  const picture = gradientPng(480, 300, [74, 144, 217], [205, 231, 255]);

  const detailRows = () =>
    s.execute(() => [...document.querySelectorAll('.detail-row')].map((r) => [r.querySelector('.detail-label').textContent, r.querySelector('.detail-value').innerText]));
  const fileNames = () => p.texts('.file-name');
  const fileItem = (name) =>
    s.waitUntil(() => s.execute((n) => [...document.querySelectorAll('.file-item')].find((f) => f.querySelector('.file-name')?.textContent.trim() === n), name), {
      what: `the file ${name}`,
    });
  const fileButton = async (name, label) => s.execute((f, l) => [...f.querySelectorAll('button')].find((b) => b.innerText.replace(/[\uE000-\uF8FF]/g, '').trim() === l || b.getAttribute('aria-label') === l), await fileItem(name), label);

  before(async () => {
    home = makeHome('zk-real-form-');
    const dir = join(home.home, 'upload');
    const { mkdirSync } = await import('node:fs');
    mkdirSync(dir);
    files = {
      picture: join(dir, '合影.png'),
      notes: join(dir, 'notes.txt'),
      spare: join(dir, 'spare.txt'),
      pdf: join(dir, 'report.pdf'),
    };
    writeFileSync(files.picture, picture);
    writeFileSync(files.notes, '访谈记录 1\n');
    writeFileSync(files.spare, 'x');
    writeFileSync(files.pdf, Buffer.alloc(2048, 1));
    w = await openRealWindow({ home });
    s = w.session;
    p = pageHelpers(s);
    await s.waitFor('[data-zandell-drag-region]');
    for (const def of DEFS) assert.equal(await w.invoke('save_custom_field', { def }), null);
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  it('refuses a blank name, then creates the record and uploads the chosen files after it', async () => {
    await (await s.find('button[data-tag="experience"]')).click();
    await (await p.button('新增')).click();
    await p.text('新增 · 经历证明');
    await p.text('自定义字段');
    await w.shoot('item-form-new', { blur: true });

    await p.fill(await p.field('经历名称 *'), '   ');
    await (await p.button('保存')).click();
    await p.dialog();
    await w.shoot('item-form-blank-name');
    await p.closeDialog('', '请填写名称');

    await p.fill(await p.field('经历名称 *'), '暑期社会实践');
    const kind = await p.field('分类');
    await kind.click();
    await s.waitFor('[role="listbox"]');
    await w.shoot('item-form-combo-list');
    await (await p.one('[role="option"]', '社会实践')).click();
    await s.waitGone('[role="listbox"]');
    await p.fill(await p.field('单位 / 组织'), '某某社区');
    await p.fill(await p.field('开始时间'), '2023-07');
    await p.fill(await p.field('结束时间'), '2023-08');
    // Enter in the notes makes a new line.
    await p.fill(await p.field('描述'), '负责社区调研');
    await (await p.field('描述')).sendKeys(Key.ENTER, '整理访谈记录');
    await p.fill(await p.field('指导老师'), '李老师');
    await p.fill(await p.field('时长'), '四十小时');
    await (await s.find('.file-input')).sendKeys([files.picture, files.notes, files.spare].join('\n'));
    await s.waitUntil(async () => (await p.count('.pending-item')) === 3, { what: 'three chosen files' });
    await s.execute(() => document.querySelector('.pending-list').scrollIntoView({ block: 'center' }));
    await w.shoot('item-form-filled', { blur: true });
    const remove = await s.execute(() =>
      [...document.querySelectorAll('.pending-item')].find((i) => i.innerText.includes('spare.txt')).querySelector('button'),
    );
    await remove.click();
    await s.waitUntil(async () => (await p.count('.pending-item')) === 2, { what: 'two chosen files' });

    await (await p.button('保存')).click();
    await s.waitFor('.card-title', { text: '暑期社会实践' });

    const items = await w.invoke('list_items', { category: 'experience', search: null });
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
    const stored = await w.invoke('list_files', { itemId: items[0].id });
    // The stored name keeps only safe characters.
    assert.deepEqual(stored.map((f) => [f.file_name, f.mime_type, f.file_size]).sort(), [
      ['__.png', 'image/png', picture.length],
      ['notes.txt', 'text/plain', Buffer.byteLength('访谈记录 1\n')],
    ]);
  });

  it('shows the record with its fields, custom fields and attachments', async () => {
    await (await s.waitFor('.card-title', { text: '暑期社会实践' })).click();
    await s.waitUntil(async () => (await p.count('.file-item')) === 2, { what: 'two files' });
    await s.waitFor('.detail-section-head');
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
    assert.equal(await (await s.find('.files-title')).text(), '附件文件（2）');
    assert.deepEqual(await fileNames(), ['__.png', 'notes.txt']);
    assert.equal(await (await s.find('.file-size')).text(), `${(picture.length / 1024).toFixed(1)} KB`);
    await w.shoot('item-detail', { mask: UPDATED });
  });

  it('previews an image in the overlay and opens other files with the default application', async () => {
    await (await fileButton('__.png', '预览')).click();
    await s.waitFor('.preview-img');
    await s.waitUntil(() => s.execute(() => [...document.querySelectorAll('img.preview-img:not(.preview-img--decoding)')].some((i) => i.complete && i.naturalWidth === 480)), {
      what: 'the preview picture',
    });
    await w.shoot('item-detail-preview', { mask: UPDATED });
    // A press inside the box keeps it; one on the mask around it closes it.
    await (await s.find('.preview-head')).click();
    assert.equal(await p.count('.preview-mask'), 1);
    await s.clickAt({ x: 10, y: 10 });
    await s.waitGone('.preview-mask');

    await (await fileButton('notes.txt', '预览')).click();
    await (await fileButton('__.png', '打开')).click();
    const opened = await s.waitUntil(() => w.opened().length >= 2 && w.opened(), { what: 'two files opened', timeout: 15_000 });
    assert.equal(opened.length, 2);
    assert.match(opened[0], /notes\.txt$/);
    assert.match(opened[1], /\.png$/);
    assert.equal(await p.count('.preview-mask'), 0);
  });

  it('adds files from the detail page and deletes one after confirmation', async () => {
    await (await s.find('.file-input')).sendKeys(files.pdf);
    await p.text('附件文件（3）');
    await eventually(fileNames, ['__.png', 'notes.txt', 'report.pdf']);
    assert.equal(await s.execute((f) => f.querySelector('.file-size').innerText, await fileItem('report.pdf')), '2.0 KB');

    await (await fileButton('notes.txt', '删除')).click();
    const dialog = await p.dialog();
    assert.match(await dialog.text(), /确定删除文件「notes\.txt」？/);
    await w.shoot('item-detail-delete', { mask: UPDATED });
    await (await p.one('dialog[open] button', '取消')).click();
    await s.waitGone('dialog[open]');
    assert.equal(await p.count('.file-item'), 3);

    await (await fileButton('notes.txt', '删除')).click();
    await (await p.one('dialog[open] button', '删除')).click();
    await p.text('附件文件（2）');
    await eventually(fileNames, ['__.png', 'report.pdf']);
    assert.equal(readFileSync(files.pdf).length, 2048);
  });

  it('edits the record from the detail page and writes the changes back', async () => {
    await (await p.button('编辑')).click();
    await p.text('编辑 · 经历证明');
    // The form fills in once the record has come.
    await eventually(async () => p.value(await p.field('经历名称 *')), '暑期社会实践');
    await eventually(async () => p.value(await p.field('指导老师')), '李老师');
    await p.fill(await p.field('经历名称 *'), ' 暑期社会实践（二期） ');
    // The rating from the keyboard: Enter opens the list, the arrows move, Enter chooses.
    const rating = await p.field('评价');
    await s.execute((c) => c.focus(), rating);
    await s.pressKeys(Key.ENTER);
    await s.waitFor('[role="listbox"]');
    await s.waitUntil(async () => {
      const highlighted = await s.execute(() => document.querySelector('[role="option"].is-highlighted')?.innerText.trim());
      if (highlighted === '优秀') return true;
      await s.pressKeys(Key.ARROW_DOWN);
      return false;
    }, { what: 'the option 优秀 highlighted' });
    await s.pressKeys(Key.ENTER);
    await s.waitGone('[role="listbox"]');
    await s.waitUntil(async () => (await s.execute((c) => c.querySelector('.w-combo-box__text').textContent.trim(), rating)) === '优秀', { what: 'the rating shown' });
    await w.shoot('item-form-edit', { blur: true });
    await (await p.button('保存')).click();
    await s.waitFor('.card-title', { text: '二期' });

    const items = await w.invoke('list_items', { category: 'experience', search: null });
    assert.equal(items[0].title, ' 暑期社会实践（二期） ');
    assert.equal(items[0].custom_data, '{"mentor_1":"李老师","hours_2":"四十小时","rating_3":"优秀"}');
    assert.equal((await w.invoke('list_files', { itemId: items[0].id })).length, 2);
    assert.deepEqual(await w.pageErrors(), []);
  });
});
