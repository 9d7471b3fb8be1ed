// The first launch, the password with its recovery file, the lock screen and
// recovery, end to end: Chromium on the real front end against the test host,
// with one temporary home kept across host restarts.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openBrowser, screenshotBoth } from './support/browser.mjs';
import { hostMissing, makeHome, startHost } from './support/host.mjs';

const PASSWORD = 'correct horse 1';
const STEP_TEXTS = ['一站式管理您的证件、证书、经历与作品', '五大分类，全面覆盖', '为数据加把锁', '一切就绪'];

describe('lock screen and first-launch tour', { skip: hostMissing }, () => {
  let home;
  let host;
  let browser;
  let page;
  let recoveryPath;

  async function restart() {
    await host?.stop();
    host = await startHost(home);
    await page.goto(host.url);
  }

  const dialog = () => page.locator('dialog[open]');
  const button = (name) => page.getByRole('button', { name, exact: true });

  async function closeDialog(title, body) {
    await dialog().waitFor();
    assert.match(await dialog().innerText(), new RegExp(title));
    if (body) assert.ok((await dialog().innerText()).includes(body), await dialog().innerText());
    await dialog().getByRole('button', { name: '确定' }).click();
    await dialog().waitFor({ state: 'detached' });
  }

  async function shellShown() {
    await page.locator('[data-zandell-drag-region]').first().waitFor();
    await page.locator('.page-title', { hasText: '证件材料' }).waitFor();
  }

  before(async () => {
    home = makeHome();
    recoveryPath = join(home.home, 'Kestrova Zandell恢复文件.key');
    browser = await openBrowser();
    page = await browser.newPage();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    if (host) process.stderr.write(host.stderr());
    home?.remove();
  });

  it('shows the tour at the first launch, every step in both schemes', async () => {
    await restart();
    await page.getByText(STEP_TEXTS[0]).waitFor();
    for (let step = 0; step < 4; step += 1) {
      await page.getByText(STEP_TEXTS[step]).waitFor();
      // Entry animations: the step (0.5 s) and the staggered category cards.
      await page.waitForTimeout(1000);
      await screenshotBoth(page, `tour-step-${step}`);
      if (step < 2) await button('下一步').click();
      else if (step === 2) await button('稍后设置').click();
    }
    await button('上一步').count().then((n) => assert.equal(n, 0, 'the last step has no navigation row'));
    // Back to the password step through its done dot.
    await page.locator('.tour-dot').nth(2).click();
    await page.getByText(STEP_TEXTS[2]).waitFor();
  });

  it('undoes the password when the recovery file is not saved', async () => {
    await page.getByPlaceholder('新密码（至少 6 位）').fill(PASSWORD);
    await page.getByPlaceholder('确认密码').fill(PASSWORD);
    // An empty dialog queue means the user cancels the save dialog.
    await button('设置密码').click();
    await closeDialog('提示', '已取消保存恢复文件，密码设定已撤销。');
    assert.deepEqual(await host.invoke('get_auth_state'), { status: 200, value: { has_password: false } });
    assert.equal(existsSync(recoveryPath), false);
  });

  it('sets the password and saves its recovery file through the save dialog', async () => {
    await host.queueDialogs([recoveryPath]);
    await button('设置密码').click();
    await page.getByText(STEP_TEXTS[3]).waitFor();
    const recovery = JSON.parse(readFileSync(recoveryPath, 'utf8'));
    assert.equal(recovery.type, 'kestrova-zandell-recovery');
    assert.deepEqual(await host.invoke('get_auth_state'), { status: 200, value: { has_password: true } });
    await button('开始使用').click();
    await shellShown();
    await screenshotBoth(page, 'shell');
  });

  it('shows the lock screen after a restart and refuses a wrong password with the back end text', async () => {
    await restart();
    await page.getByText('此应用已启用密码保护，请输入密码以继续').waitFor();
    await screenshotBoth(page, 'lock-screen');
    await button('进入').click();
    await closeDialog('无法进入', '请输入密码');
    await page.getByPlaceholder('请输入密码').fill('wrong password');
    await page.getByPlaceholder('请输入密码').press('Enter');
    await closeDialog('无法进入', '解密失败，密钥可能不正确');
    assert.equal(await page.getByPlaceholder('请输入密码').inputValue(), 'wrong password');
  });

  it('opens the shell with the right password', async () => {
    await page.getByPlaceholder('请输入密码').fill(PASSWORD);
    await button('进入').click();
    await shellShown();
    await button('设置').click();
    await page.getByText('应用访问密码与加密设置').waitFor();
  });

  it('removes the password with the saved recovery file', async () => {
    await restart();
    await page.getByText('此应用已启用密码保护，请输入密码以继续').waitFor();
    // A cancelled open dialog first: the lock screen stays.
    await button('忘记密码？使用恢复文件').click();
    await closeDialog('无法进入', '已取消选择');
    await host.queueDialogs([recoveryPath]);
    await button('忘记密码？使用恢复文件').click();
    await dialog().waitFor();
    await screenshotBoth(page, 'recovery-done');
    await closeDialog('恢复成功', '此前设置的访问密码已作废，恢复文件也已失效。');
    await shellShown();
    assert.deepEqual(await host.invoke('get_auth_state'), { status: 200, value: { has_password: false } });
    assert.deepEqual(browser.errors, []);
  });
});
