// The settings page (password with its recovery file saved through the GTK chooser, a new recovery
// file, removing the password), the custom-field manager and the about page with its links, in the
// real window.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome } from './support/host.mjs';
import { pageHelpers } from './support/page.mjs';
import { eventually, openRealWindow, realWindowMissing } from './support/real-window.mjs';
import { Key } from './support/webdriver.mjs';

const PASSWORD = 'settings pass 1';

describe('settings and about pages in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;
  let s;
  let p;
  // The success text names the folder: one whose name always has the same width (digits are
  // tabular) keeps the dialog's size, and so the picture, the same in every run.
  const keys = join(tmpdir(), `zk-keys-${String(process.pid).padStart(8, '0')}`);

  const authState = () => w.invoke('get_auth_state');
  const nav = async (tag) => (await s.find(`button[data-tag="${tag}"]`)).click();
  const currentBoxes = () => p.all('input, textarea', '输入当前密码');

  before(async () => {
    home = makeHome('zk-real-settings-');
    mkdirSync(keys, { recursive: true });
    w = await openRealWindow({ home });
    s = w.session;
    p = pageHelpers(s);
    await s.waitFor('[data-zandell-drag-region]');
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
    rmSync(keys, { recursive: true, force: true });
  });

  it('shows the settings page without a password', async () => {
    await nav('app-settings');
    await p.text('应用访问密码与加密设置');
    await p.text('设置应用访问密码');
    await p.text('当前分类没有自定义字段，点击上方按钮添加');
    await w.shoot('settings-no-password');
  });

  it('refuses a short password and undoes one whose recovery file chooser is cancelled', async () => {
    await p.fill(await p.byPlaceholder('新密码（至少 6 位）'), '12345');
    await p.fill(await p.byPlaceholder('确认密码'), '12345');
    await (await p.button('设置密码')).click();
    await p.dialog();
    await w.shoot('settings-short-password', { blur: true });
    await p.closeDialog('操作失败', '密码长度至少 6 位');

    await p.fill(await p.byPlaceholder('新密码（至少 6 位）'), PASSWORD);
    await p.fill(await p.byPlaceholder('确认密码'), PASSWORD);
    await (await p.button('设置密码')).click();
    await w.chooser(null);
    await p.dialog();
    await w.shoot('settings-set-undone', { blur: true });
    await p.closeDialog('操作失败', '为安全起见，设定密码时必须保存恢复文件。');
    assert.deepEqual(await authState(), { has_password: false });
    assert.equal(await p.value(await p.byPlaceholder('确认密码')), PASSWORD);
  });

  it('sets the password, saves the recovery file and shows the password card', async () => {
    const recoveryPath = join(keys, 'first.key');
    await (await p.button('设置密码')).click();
    await w.chooser(recoveryPath);
    await p.dialog();
    await w.shoot('settings-set-done', { mask: ['dialog[open] .w-content-dialog__body, dialog[open] p'] });
    await p.closeDialog('操作成功', `密码已设置，恢复文件已保存到：${recoveryPath}`);
    assert.deepEqual(await authState(), { has_password: true });
    assert.equal(JSON.parse(readFileSync(recoveryPath, 'utf8')).type, 'kestrova-zandell-recovery');
    await p.text('状态：已启用');
    await w.shoot('settings-password', { blur: true });
  });

  it('makes a new recovery file and refuses a wrong password', async () => {
    const box = (await currentBoxes())[0];
    await p.fill(box, 'wrong password');
    await (await p.button('生成新的恢复文件')).click();
    await p.closeDialog('操作失败', '解密失败，密钥可能不正确');

    const secondPath = join(keys, 'second.key');
    await p.fill(box, PASSWORD);
    await (await p.button('生成新的恢复文件')).click();
    await w.chooser(secondPath);
    await p.closeDialog('操作成功', '旧恢复文件已作废。');
    assert.ok(existsSync(secondPath));
    await eventually(() => p.value(box), '');
    assert.notEqual(readFileSync(secondPath, 'utf8'), readFileSync(join(keys, 'first.key'), 'utf8'));
  });

  it('removes the password with the current one only', async () => {
    const box = (await currentBoxes())[1];
    await p.fill(box, 'wrong password');
    await (await p.button('移除密码')).click();
    await p.closeDialog('操作失败');
    assert.equal(await p.value(box), 'wrong password');
    assert.deepEqual(await authState(), { has_password: true });

    await p.fill(box, PASSWORD);
    // Enter in the box does not submit; the button does.
    await (await p.button('移除密码')).click();
    await p.dialog();
    await w.shoot('settings-password-removed', { blur: true });
    await p.closeDialog('操作成功', '密码已移除，应用将不再锁定，文件恢复为仅敏感文件加密。');
    assert.deepEqual(await authState(), { has_password: false });
    await p.text('设置应用访问密码');
  });

  it('adds, edits and deletes a custom field of a category', async () => {
    const categoryCombo = await s.find('.cfm-category');
    await p.pick(categoryCombo, '获奖证书');
    await (await p.button('添加字段')).click();
    await p.text('新建字段');
    await p.fill(await p.byPlaceholder('如：学历、证书编号'), '\u3000证书 级别 ');
    const type = await s.find('.cfm-type');
    await type.click();
    await s.waitFor('[role="listbox"]');
    await w.shoot('settings-field-type-list');
    await (await p.one('[role="option"]', '下拉选项')).click();
    await s.waitGone('[role="listbox"]');
    const options = await p.byPlaceholder('每行一个选项');
    await p.fill(options, '  国家级 ');
    await options.sendKeys(Key.ENTER, Key.ENTER, '省级', Key.ENTER, '校级');
    await w.shoot('settings-field-editor', { blur: true });
    await (await p.button('保存')).click();
    await p.text('选项：国家级、省级、校级');
    await p.text('当前分类共 1 个自定义字段');

    const [stored] = await w.invoke('list_custom_fields', { category: 'certificate' });
    assert.equal(stored.label, '证书 级别');
    assert.match(stored.field_key, /^证书_级别_\d{13}$/);
    assert.deepEqual(stored.options, ['国家级', '省级', '校级']);
    await s.execute(() => document.querySelector('.cfm-item-opts').scrollIntoView({ block: 'center' }));
    await w.shoot('settings-field-list');

    await (await p.button('编辑')).click();
    await p.text('编辑字段');
    await p.fill(await p.byPlaceholder('如：学历、证书编号'), '证书等级');
    await p.pick(await s.find('.cfm-type'), '文本');
    await (await p.button('保存')).click();
    await p.text('证书等级');
    const [edited] = await w.invoke('list_custom_fields', { category: 'certificate' });
    assert.deepEqual(edited, { id: stored.id, category: 'certificate', field_key: stored.field_key, label: '证书等级', field_type: 'text', options: null });

    // The other categories have their own lists.
    await p.pick(await s.find('.cfm-category'), '证件材料');
    await p.text('暂无字段');
    await p.pick(await s.find('.cfm-category'), '获奖证书');
    await p.text('证书等级');

    await (await p.button('删除')).click();
    const dialog = await p.dialog();
    assert.ok((await dialog.text()).includes('确定删除字段「证书等级」？'));
    await w.shoot('settings-field-delete');
    await (await p.one('dialog[open] button', '删除')).click();
    await p.text('当前分类没有自定义字段，点击上方按钮添加');
    assert.deepEqual(await w.invoke('list_custom_fields', { category: 'certificate' }), []);
  });

  it('shows the about page and opens its links with the desktop default, staying on the page', async () => {
    await nav('about');
    await p.text('v1.0.0');
    await w.shoot('about');
    const cards = await s.findAll('.about-card');
    assert.equal(cards.length, 5);
    const href = await cards[2].attribute('href');
    await (await cards[2].find('.about-card-subtitle')).click();
    await (await p.button('问题反馈')).click();
    const opened = await s.waitUntil(() => w.opened().length >= 2 && w.opened(), { what: 'two links opened', timeout: 15_000 });
    assert.deepEqual(opened, [href, 'https://kestrova.example/zandell/feedback']);
    assert.match(await s.url(), /^app:\/\/localhost\//);
    await p.text('鸣谢');
    assert.deepEqual(await w.pageErrors(), []);
  });
});
