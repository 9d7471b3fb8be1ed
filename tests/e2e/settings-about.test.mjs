// The settings page (password with its recovery file, a new recovery file,
// removing the password), the custom-field manager and the about page, end to
// end: Chromium on the real front end against the test host.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openBrowser, screenshotBoth } from './support/browser.mjs';
import { hostMissing, makeHome, startHost } from './support/host.mjs';

const PASSWORD = 'settings pass 1';

describe('settings and about pages', { skip: hostMissing }, () => {
  let home;
  let host;
  let browser;
  let page;
  // Every command the page sent, as { cmd, args }.
  const sent = [];

  const dialog = () => page.locator('dialog[open]');
  const button = (name) => page.getByRole('button', { name, exact: true });
  const menu = (name) => page.locator('.w-navigation-view').getByText(name, { exact: true });
  const authState = async () => (await host.invoke('get_auth_state')).value;

  async function closeDialog(title, body) {
    await dialog().waitFor();
    const text = await dialog().innerText();
    assert.ok(text.includes(title), text);
    if (body) assert.ok(text.includes(body), text);
    await dialog().getByRole('button', { name: '确定' }).click();
    await dialog().waitFor({ state: 'detached' });
  }

  async function pickCombo(combo, label) {
    await combo.click();
    await combo.getByRole('option', { name: label, exact: true }).click();
  }

  before(async () => {
    home = makeHome();
    host = await startHost(home);
    browser = await openBrowser();
    page = await browser.newPage();
    await page.route('**/invoke', (route) => {
      sent.push(JSON.parse(route.request().postData()));
      return route.continue();
    });
    await page.goto(host.url);
    await button('跳过').click();
    await page.locator('[data-zandell-drag-region]').first().waitFor();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    if (host) process.stderr.write(host.stderr());
    home?.remove();
  });

  it('shows the settings page without a password', async () => {
    await menu('设置').click();
    await page.getByText('应用访问密码与加密设置').waitFor();
    await page.getByText('设置应用访问密码', { exact: true }).waitFor();
    await page.getByText('当前分类没有自定义字段，点击上方按钮添加').waitFor();
    await screenshotBoth(page, 'settings-no-password');
  });

  it('undoes the password when the recovery file is not saved', async () => {
    await page.getByPlaceholder('新密码（至少 6 位）').fill('12345');
    await page.getByPlaceholder('确认密码').fill('12345');
    await button('设置密码').click();
    await closeDialog('操作失败', '密码长度至少 6 位');

    await page.getByPlaceholder('新密码（至少 6 位）').fill(PASSWORD);
    await page.getByPlaceholder('确认密码').fill(PASSWORD);
    // No dialog answer queued: the save dialog is cancelled.
    await button('设置密码').click();
    await dialog().waitFor();
    await screenshotBoth(page, 'settings-set-undone');
    await closeDialog('操作失败', '为安全起见，设定密码时必须保存恢复文件。');
    assert.deepEqual(await authState(), { has_password: false });
    assert.equal(await page.getByPlaceholder('确认密码').inputValue(), PASSWORD);
  });

  it('sets the password, saves the recovery file and shows the password card', async () => {
    const recoveryPath = join(home.home, 'first.key');
    await host.queueDialogs([recoveryPath]);
    await button('设置密码').click();
    await dialog().waitFor();
    await screenshotBoth(page, 'settings-set-done');
    await closeDialog('操作成功', `密码已设置，恢复文件已保存到：${recoveryPath}`);
    assert.deepEqual(await authState(), { has_password: true });
    assert.equal(JSON.parse(readFileSync(recoveryPath, 'utf8')).type, 'kestrova-zandell-recovery');
    await page.getByText('状态：已启用').waitFor();
    await screenshotBoth(page, 'settings-password');
  });

  it('makes a new recovery file and refuses a wrong password', async () => {
    const box = page.getByPlaceholder('输入当前密码').first();
    await box.fill('wrong password');
    await button('生成新的恢复文件').click();
    await closeDialog('操作失败', '解密失败，密钥可能不正确');

    const secondPath = join(home.home, 'second.key');
    await host.queueDialogs([secondPath]);
    await box.fill(PASSWORD);
    await button('生成新的恢复文件').click();
    await closeDialog('操作成功', '旧恢复文件已作废。');
    assert.ok(existsSync(secondPath));
    assert.equal(await box.inputValue(), '');
    assert.notEqual(readFileSync(secondPath, 'utf8'), readFileSync(join(home.home, 'first.key'), 'utf8'));
  });

  it('removes the password with the current one only', async () => {
    const box = page.getByPlaceholder('输入当前密码').nth(1);
    await box.fill('wrong password');
    await button('移除密码').click();
    await closeDialog('操作失败');
    assert.equal(await box.inputValue(), 'wrong password');
    assert.deepEqual(await authState(), { has_password: true });

    await box.fill(PASSWORD);
    await button('移除密码').click();
    await closeDialog('操作成功', '密码已移除，应用将不再锁定，文件恢复为仅敏感文件加密。');
    assert.deepEqual(await authState(), { has_password: false });
    await page.getByText('设置应用访问密码', { exact: true }).waitFor();
  });

  it('adds, edits and deletes a custom field of a category', async () => {
    const categoryCombo = page.locator('.cfm-category');
    await pickCombo(categoryCombo, '获奖证书');
    await button('添加字段').click();
    await page.getByText('新建字段', { exact: true }).waitFor();
    await page.getByPlaceholder('如：学历、证书编号').fill('\u3000证书 级别 ');
    await pickCombo(page.locator('.cfm-type'), '下拉选项');
    await page.getByPlaceholder('每行一个选项').fill('  国家级 \n\n省级\n校级');
    await screenshotBoth(page, 'settings-field-editor');
    await button('保存').click();
    await page.getByText('选项：国家级、省级、校级').waitFor();
    await page.getByText('当前分类共 1 个自定义字段').waitFor();

    const [stored] = (await host.invoke('list_custom_fields', { category: 'certificate' })).value;
    assert.equal(stored.label, '证书 级别');
    assert.match(stored.field_key, /^证书_级别_\d{13}$/);
    assert.deepEqual(stored.options, ['国家级', '省级', '校级']);
    await page.locator('.cfm-item-opts').scrollIntoViewIfNeeded();
    await screenshotBoth(page, 'settings-field-list');

    await button('编辑').click();
    await page.getByText('编辑字段', { exact: true }).waitFor();
    await page.getByPlaceholder('如：学历、证书编号').fill('证书等级');
    await pickCombo(page.locator('.cfm-type'), '文本');
    await button('保存').click();
    await page.getByText('证书等级', { exact: true }).waitFor();
    const [edited] = (await host.invoke('list_custom_fields', { category: 'certificate' })).value;
    assert.deepEqual(
      { ...edited },
      { id: stored.id, category: 'certificate', field_key: stored.field_key, label: '证书等级', field_type: 'text', options: null },
    );

    // The other categories have their own lists.
    await pickCombo(categoryCombo, '证件材料');
    await page.getByText('暂无字段').waitFor();
    await pickCombo(categoryCombo, '获奖证书');
    await page.getByText('证书等级', { exact: true }).waitFor();

    await button('删除').click();
    await dialog().waitFor();
    assert.ok((await dialog().innerText()).includes('确定删除字段「证书等级」？'));
    await screenshotBoth(page, 'settings-field-delete');
    await dialog().getByRole('button', { name: '删除' }).click();
    await page.getByText('当前分类没有自定义字段，点击上方按钮添加').waitFor();
    assert.deepEqual((await host.invoke('list_custom_fields', { category: 'certificate' })).value, []);
    const deletes = sent.filter((s) => s.cmd === 'delete_custom_field');
    assert.deepEqual(deletes, [{ cmd: 'delete_custom_field', args: { id: stored.id, category: 'certificate', fieldKey: stored.field_key } }]);
  });

  it('shows the about page and opens its links through the shell', async () => {
    await menu('关于').click();
    await page.getByText('v1.0.0', { exact: true }).waitFor();
    await screenshotBoth(page, 'about');
    const opened = () => sent.filter((s) => s.cmd === 'plugin:shell|open').map((s) => s.args);
    const cards = page.locator('.about-card');
    assert.equal(await cards.count(), 5);
    await cards.nth(2).getByText('SQLite 数据库加密扩展').click();
    await button('问题反馈').click();
    await page.waitForTimeout(200);
    assert.deepEqual(opened(), [
      { path: await cards.nth(2).getAttribute('href') },
      { path: 'https://kestrova.example/zandell/feedback' },
    ]);
    // The page itself stays where it is.
    assert.equal(new URL(page.url()).origin, new URL(host.url).origin);
    await page.getByText('鸣谢', { exact: true }).waitFor();
    assert.deepEqual(browser.errors, []);
  });
});
