// In the real window: the tour's category cards move under the pointer once they have come in,
// a password whose undo failed is offered its recovery file again, and a new recovery file whose save was cancelled is offered again on the settings page until
// it is saved, the older one no longer working.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome } from './support/host.mjs';
import { pageHelpers } from './support/page.mjs';
import { eventually, openRealWindow, realWindowMissing, settle } from './support/real-window.mjs';

const PASSWORD = 'settings pass 1';

describe('tour cards and an unsaved recovery file in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;
  let p;

  before(async () => {
    home = makeHome('zk-real-faults-');
    w = await openRealWindow({ home, pastTour: false });
    p = pageHelpers(w.session);
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  it('shifts a category card to the right while the pointer is over it', async () => {
    await (await p.button('下一步')).click();
    const card = await w.session.waitFor('.tour-card', { text: '获奖证书' });
    await settle(w.session);
    const still = await card.rect();
    await w.session.moveTo(card);
    await w.session.waitUntil(async () => (await card.rect()).x - still.x >= 3.5, { what: 'the card to shift', timeout: 3000 });
    await settle(w.session);
    assert.equal(Math.round((await card.rect()).x - still.x), 4);
    await w.session.moveTo({ x: 5, y: 5 });
    await w.session.waitUntil(async () => Math.abs((await card.rect()).x - still.x) < 0.5, { what: 'the card to return', timeout: 3000 });
  });

  it('when undoing the password fails, says it stays set and offers to save its recovery file', async () => {
    await (await p.button('下一步')).click();
    await p.text('为数据加把锁');
    await p.fill(await p.byPlaceholder('新密码（至少 6 位）'), PASSWORD);
    await p.fill(await p.byPlaceholder('确认密码'), PASSWORD);
    // While the chooser is open the key file gives way to a folder, so the undo cannot write it.
    const data = home.env.XDG_DATA_HOME;
    const folder = join(data, readdirSync(data).find((name) => existsSync(join(data, name, 'vault.key'))));
    const keyFile = join(folder, 'vault.key');
    await (await p.button('设置密码')).click();
    await w.session.waitUntil(async () => (await w.xdotool('search', '--onlyvisible', '--name', '.').catch(() => '')).split('\n').length > 1, {
      what: 'the save chooser',
    });
    renameSync(keyFile, `${keyFile}.kept`);
    mkdirSync(keyFile);
    writeFileSync(join(keyFile, 'in-the-way'), '');
    await w.chooser(null);
    await w.xdotool('keyup', 'Escape');
    await p.dialog();
    const lines = await p.texts('dialog[open] .message-line');
    assert.deepEqual(lines.slice(1), ['\u00a0', '访问密码仍然有效，但尚未保存恢复文件。', '请点击「保存恢复文件」保存。']);
    assert.deepEqual(await w.invoke('get_auth_state'), { has_password: true });
    await w.shoot('tour-undo-failed');
    rmSync(keyFile, { recursive: true });
    renameSync(`${keyFile}.kept`, keyFile);

    const path = join(home.home, 'tour.key');
    await (await p.button('保存恢复文件')).click();
    await w.chooser(path);
    await p.text('一切就绪');
    assert.equal(JSON.parse(readFileSync(path, 'utf8')).type, 'kestrova-zandell-recovery');
    await (await p.button('开始使用')).click();
    await w.session.waitFor('.page-title', { text: '证件材料' });
  });

  it('offers a cancelled new recovery file again until it is saved', async () => {
    await (await p.button('设置')).click();
    await p.fill(await p.byPlaceholder('输入当前密码'), PASSWORD);
    await (await p.button('生成新的恢复文件')).click();
    await w.chooser(null);
    // The chooser goes on the Escape press, so its release never arrives and the X server would
    // repeat the key into the page, closing the dialog this test looks at.
    await w.xdotool('keyup', 'Escape');
    await p.dialog();
    const lines = await p.texts('dialog[open] .message-line');
    assert.deepEqual(lines.slice(1), ['\u00a0', '旧恢复文件已作废，新的恢复文件尚未保存。', '请点击「保存恢复文件」重新保存。']);
    await w.shoot('settings-recovery-unsaved-dialog');
    await p.closeDialog('操作失败');
    await w.session.waitFor('.unsaved-recovery', { text: '当前密码的恢复文件尚未保存' });
    await w.shoot('settings-recovery-unsaved', { blur: true });

    const path = join(home.home, 'again.key');
    await (await p.button('保存恢复文件')).click();
    await w.chooser(path);
    await p.closeDialog('操作成功', '旧恢复文件已作废。');
    await eventually(() => p.count('.unsaved-recovery'), 0);
    assert.ok(existsSync(path));
    assert.equal(JSON.parse(readFileSync(path, 'utf8')).type, 'kestrova-zandell-recovery');
    assert.deepEqual(await w.pageErrors(), []);
  });
});
