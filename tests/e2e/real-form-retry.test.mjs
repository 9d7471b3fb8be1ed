// A save whose upload fails, retried the way a user would, in the real window: the files are
// chosen one by one, one of them has a name too long for the disk once the
// stored prefix is added, and after taking it out and saving again the back end holds one
// record with each of the other files once.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome } from './support/host.mjs';
import { pageHelpers } from './support/page.mjs';
import { eventually, openRealWindow, realWindowMissing, settle } from './support/real-window.mjs';

const TITLE = '重试上传的证件';
// 250 bytes: a name the disk takes, but not with the stored name's prefix in front of it.
const LONG_NAME = `${'a'.repeat(246)}.txt`;
const FILES = { 'scan.txt': '正面\n', [LONG_NAME]: 'too long\n', 'back.txt': '反面\n' };

describe('a failed upload retried in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let folder;
  let w;
  let p;
  let failure;

  const waiting = () => p.texts('.pending-name');

  async function chooseFile(name) {
    const before = (await waiting()).length;
    // A session under automation answers the page's file chooser itself, with the files
    // given to the file input as keys.
    await (await w.session.find('.item-form .file-input')).sendKeys(join(folder, name));
    await w.session.waitUntil(async () => (await waiting()).length === before + 1, { what: `${name.slice(0, 20)}… waiting` });
  }

  before(async () => {
    home = makeHome('zk-real-retry-');
    folder = join(home.home, 'files');
    mkdirSync(folder);
    for (const [name, text] of Object.entries(FILES)) writeFileSync(join(folder, name), text);
    w = await openRealWindow({ home });
    p = pageHelpers(w.session);
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  it('keeps the record and the stored file when an upload fails, and lists what was not sent', async () => {
    await w.session.waitFor('.page-title', { text: '证件材料' });
    await (await p.button('新增')).click();
    await p.fill(await p.field('证件名称 *'), TITLE);
    for (const name of Object.keys(FILES)) await chooseFile(name);
    assert.deepEqual(await waiting(), Object.keys(FILES));

    await (await p.button('保存')).click();
    await p.dialog();
    failure = (await (await w.session.waitFor('dialog[open] .notice-text')).text()).trim();
    assert.ok(failure.length > 0);
    await w.shoot('form-upload-failed', { blur: true });
    await p.closeDialog('提示');

    // The stored file left the list; the one that failed and the one after it still wait.
    await eventually(waiting, [LONG_NAME, 'back.txt']);
    const items = await w.invoke('list_items', { category: 'credential', search: null });
    assert.equal(items.length, 1);
    const files = await w.invoke('list_files', { itemId: items[0].id });
    assert.deepEqual(
      files.map((f) => f.file_name),
      ['scan.txt'],
    );
    await w.shoot('form-upload-waiting', { blur: true });
  });

  it('saving again after taking the failing file out leaves one record with each file once', async () => {
    const row = await w.session.execute((name) => {
      const item = [...document.querySelectorAll('.pending-item')].find((i) => i.querySelector('.pending-name').textContent === name);
      return item.querySelector('.pending-remove');
    }, LONG_NAME);
    await row.click();
    await eventually(waiting, ['back.txt']);
    await (await p.button('保存')).click();
    await w.session.waitFor('.card-title', { text: TITLE });
    await settle(w.session);

    const items = await w.invoke('list_items', { category: 'credential', search: null });
    assert.equal(items.length, 1, 'one record, not a second one from the retry');
    assert.equal(items[0].title, TITLE);
    const files = await w.invoke('list_files', { itemId: items[0].id });
    assert.deepEqual(files.map((f) => f.file_name).sort(), ['back.txt', 'scan.txt']);
    assert.deepEqual(await w.pageErrors(), []);
  });

  it('shows a failed upload of the detail page with the back end text', async () => {
    await (await w.session.waitFor('.card-title', { text: TITLE })).click();
    await w.session.waitFor('.files-title', { text: '附件文件（2）' });
    await (await w.session.find('.files .file-input')).sendKeys(join(folder, LONG_NAME));
    const bar = await w.session.waitFor('.detail-error .w-info-bar__message');
    assert.equal((await bar.text()).trim(), failure);
    assert.equal(await p.count('.file-item'), 2);
    await w.shoot('detail-upload-failed', { blur: true, mask: ['.detail-updated .detail-value'] });
  });
});
