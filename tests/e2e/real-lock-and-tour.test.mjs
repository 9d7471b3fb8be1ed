// The first launch, the password with its recovery file saved through the real GTK chooser, the
// lock screen and recovery, in the real window: one temporary home kept across restarts.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome } from './support/host.mjs';
import { pageHelpers } from './support/page.mjs';
import { eventually, openRealWindow, realWindowMissing, settle } from './support/real-window.mjs';
import { Key } from './support/webdriver.mjs';

const PASSWORD = 'correct horse 1';
const STEP_TEXTS = ['一站式管理您的证件、证书、经历与作品', '五大分类，全面覆盖', '为数据加把锁', '一切就绪'];
const LOCK_TEXT = '此应用已启用密码保护，请输入密码以继续';

describe('lock screen and first-launch tour in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;
  let p;
  let recoveryPath;

  async function start(options) {
    if (w) assert.equal(await w.close(), 0);
    w = await openRealWindow({ home, ...options });
    p = pageHelpers(w.session);
  }

  async function shellShown() {
    await w.session.waitFor('[data-zandell-drag-region]');
    await w.session.waitFor('.page-title', { text: '证件材料' });
  }

  // The dialogs of these screens close only through their button: an X Escape key leaves them open.
  async function escapeLeavesOpen() {
    await w.xdotool('key', '--clearmodifiers', 'Escape');
    await settle(w.session);
    assert.equal(await p.count('dialog[open]'), 1, 'Escape left the dialog open');
  }

  before(async () => {
    home = makeHome('zk-real-lock-');
    recoveryPath = join(home.home, 'recovery.key');
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  it('shows the tour at the first launch, every step in both schemes', async () => {
    await start({ pastTour: false });
    for (let step = 0; step < 4; step += 1) {
      await p.text(STEP_TEXTS[step]);
      await w.shoot(`tour-step-${step}`);
      if (step < 2) await (await p.button('下一步')).click();
      else if (step === 2) await (await p.button('稍后设置')).click();
    }
    assert.equal((await p.all('button', '上一步')).length, 0, 'the last step has no navigation row');
    // Back to the password step through its done dot.
    await (await w.session.findAll('.tour-dot'))[2].click();
    await p.text(STEP_TEXTS[2]);
  });

  it('undoes the password when the recovery file chooser is cancelled', async () => {
    await p.fill(await p.byPlaceholder('新密码（至少 6 位）'), PASSWORD);
    await p.fill(await p.byPlaceholder('确认密码'), PASSWORD);
    await (await p.button('设置密码')).click();
    await w.chooser(null);
    await p.dialog();
    await escapeLeavesOpen();
    await w.shoot('tour-password-undone');
    await p.closeDialog('提示', '已取消保存恢复文件，密码设定已撤销。');
    assert.deepEqual(await w.invoke('get_auth_state'), { has_password: false });
    assert.equal(existsSync(recoveryPath), false);
  });

  it('sets the password and saves its recovery file through the GTK chooser', async () => {
    await (await p.button('设置密码')).click();
    await w.chooser(recoveryPath);
    await p.text(STEP_TEXTS[3]);
    const recovery = JSON.parse(readFileSync(recoveryPath, 'utf8'));
    assert.equal(recovery.type, 'kestrova-zandell-recovery');
    assert.deepEqual(await w.invoke('get_auth_state'), { has_password: true });
    await (await p.button('开始使用')).click();
    await shellShown();
    await w.shoot('shell', { blur: true });
  });

  it('shows the lock screen after a restart and refuses a wrong password with the back end text', async () => {
    await start();
    await p.text(LOCK_TEXT);
    await w.shoot('lock-screen', { blur: true });
    await (await p.button('进入')).click();
    await p.closeDialog('无法进入', '请输入密码');
    const box = await p.byPlaceholder('请输入密码');
    await p.fill(box, 'wrong password');
    // Tab leads from the box to the button that enters.
    await box.sendKeys(Key.TAB);
    await eventually(() => w.session.execute(() => document.activeElement.innerText.trim()), '进入');
    await w.session.pressKeys(Key.ENTER);
    await p.closeDialog('无法进入', '解密失败，密钥可能不正确');
    await box.sendKeys(Key.ENTER);
    await p.dialog();
    await escapeLeavesOpen();
    // The pointer still stands where "进入" was clicked, which the dialog's button may now cover:
    // park it on the bare background so the picture never depends on a hover.
    await w.session.moveTo({ x: 5, y: 5 });
    await w.shoot('lock-screen-refused');
    await p.closeDialog('无法进入', '解密失败，密钥可能不正确');
    assert.equal(await p.value(box), 'wrong password');
  });

  it('opens the shell with the right password', async () => {
    await p.fill(await p.byPlaceholder('请输入密码'), PASSWORD);
    await (await p.button('进入')).click();
    await shellShown();
    await (await p.button('设置')).click();
    await p.text('应用访问密码与加密设置');
  });

  it('removes the password with the saved recovery file, chosen in the GTK chooser', async () => {
    await start();
    await p.text(LOCK_TEXT);
    // A cancelled chooser first: the lock screen stays.
    await (await p.button('忘记密码？使用恢复文件')).click();
    await w.chooser(null);
    await p.closeDialog('无法进入', '已取消选择');
    await (await p.button('忘记密码？使用恢复文件')).click();
    await w.chooser(recoveryPath);
    await p.dialog();
    await w.shoot('recovery-done');
    await p.closeDialog('恢复成功', '此前设置的访问密码已作废，恢复文件也已失效。');
    await shellShown();
    assert.deepEqual(await w.invoke('get_auth_state'), { has_password: false });
  });
});
