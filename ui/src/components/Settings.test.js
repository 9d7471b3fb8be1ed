import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import Settings from './Settings.vue';
import CustomFieldManager from './CustomFieldManager.vue';
import { WContentDialog } from '../kit/index.js';
import { deferred, installBridge, reject, removeBridge } from './testing/mock-bridge.js';

afterEach(removeBridge);

const PATH = '/home/u/Kestrova Zandell恢复文件.key';

// The custom-field manager is tried on its own; here it only needs to load.
function bridgeWith(hasPassword, handlers = {}) {
  return installBridge({
    get_auth_state: () => ({ has_password: hasPassword }),
    list_custom_fields: () => [],
    ...handlers,
  });
}

async function mountSettings() {
  const wrapper = mount(Settings, { attachTo: document.body });
  await flushPromises();
  const dialog = (title) => wrapper.findAllComponents(WContentDialog).find((d) => d.props('title') === title);
  const rows = (title) =>
    dialog(title)
      .findAll('.message-line')
      .map((r) => r.text());
  const input = (cls) => wrapper.find(`.${cls} input`);
  const click = async (cls) => {
    await wrapper.find(`.${cls}`).trigger('click');
    await flushPromises();
  };
  return { wrapper, dialog, rows, input, click };
}

describe('Settings loading', () => {
  it('shows only the ring until the auth state comes, and stays so when it is refused', async () => {
    installBridge({ get_auth_state: reject('应用未解锁') });
    const page = await mountSettings();
    expect(page.wrapper.find('.loading [role="progressbar"]').exists()).toBe(true);
    expect(page.wrapper.find('.settings').exists()).toBe(false);
    expect(page.dialog('操作失败').props('open')).toBe(false);
    page.wrapper.unmount();
  });

  it.each([
    [false, '.set-card', '.password-card'],
    [true, '.password-card', '.set-card'],
  ])('with has_password %s shows %s', async (hasPassword, shown, hidden) => {
    bridgeWith(hasPassword);
    const page = await mountSettings();
    expect(page.wrapper.find('.loading').exists()).toBe(false);
    expect(page.wrapper.find(shown).exists()).toBe(true);
    expect(page.wrapper.find(hidden).exists()).toBe(false);
    expect(page.wrapper.findComponent(CustomFieldManager).exists()).toBe(true);
    page.wrapper.unmount();
  });
});

describe('Settings set password', () => {
  it.each([
    ['12345', '12345', '密码长度至少 6 位'],
    ['123456', '123457', '两次输入的密码不一致'],
    // Length counts UTF-16 code units: two astral characters are four (three, six, pass below).
    ['😀😀', '😀😀', '密码长度至少 6 位'],
  ])('refuses %j / %j with %j before sending anything', async (password, confirmation, message) => {
    const bridge = bridgeWith(false);
    const page = await mountSettings();
    await page.input('set-new').setValue(password);
    await page.input('set-confirm').setValue(confirmation);
    await page.click('set-submit');
    expect(bridge.commands()).not.toContain('set_password');
    expect(page.dialog('操作失败').props('open')).toBe(true);
    expect(page.rows('操作失败')).toEqual([message]);
    page.wrapper.unmount();
  });

  it('sets, saves the recovery file, empties both boxes and shows the password card', async () => {
    const pending = deferred();
    const bridge = bridgeWith(false, {
      set_password: () => pending.promise,
      save_recovery_file: () => PATH,
      remove_password: () => null,
    });
    const page = await mountSettings();
    await page.input('set-new').setValue('😀😀😀');
    await page.input('set-confirm').setValue('😀😀😀');
    await page.click('set-submit');
    expect(page.wrapper.find('.set-submit').text()).toBe('设置中…');
    expect(page.wrapper.find('.set-submit').attributes('disabled')).toBeDefined();

    pending.resolve('{"recovery":1}');
    await flushPromises();
    expect(bridge.argsOf('set_password')).toEqual([{ password: '😀😀😀' }]);
    expect(bridge.argsOf('save_recovery_file')).toEqual([{ content: '{"recovery":1}' }]);
    expect(page.dialog('操作成功').props('open')).toBe(true);
    expect(page.rows('操作成功')).toEqual([`密码已设置，恢复文件已保存到：${PATH}`, '请务必妥善保管恢复文件！']);
    expect(page.wrapper.find('.password-card').exists()).toBe(true);
    expect(page.wrapper.find('.set-card').exists()).toBe(false);

    // Back to the set card on the same page: the boxes were emptied.
    await page.click('remove-submit');
    expect(page.wrapper.find('.set-card').exists()).toBe(true);
    expect(page.input('set-new').element.value).toBe('');
    expect(page.input('set-confirm').element.value).toBe('');
    page.wrapper.unmount();
  });

  it('removes the password again when the recovery file is not saved, and keeps the boxes', async () => {
    const bridge = bridgeWith(false, {
      set_password: () => 'RECOVERY',
      save_recovery_file: reject('已取消保存'),
      remove_password: () => null,
    });
    const page = await mountSettings();
    await page.input('set-new').setValue('secret1');
    await page.input('set-confirm').setValue('secret1');
    await page.click('set-submit');
    expect(bridge.commands()).toEqual(['get_auth_state', 'list_custom_fields', 'set_password', 'save_recovery_file', 'remove_password']);
    expect(bridge.argsOf('remove_password')).toEqual([{ password: 'secret1' }]);
    expect(page.rows('操作失败')).toEqual(['已取消保存恢复文件，密码设定已撤销。', '', '为安全起见，设定密码时必须保存恢复文件。']);
    expect(page.wrapper.find('.set-card').exists()).toBe(true);
    expect(page.input('set-new').element.value).toBe('secret1');
    expect(page.input('set-confirm').element.value).toBe('secret1');
    expect(page.wrapper.find('.set-submit').text()).toBe('设置密码');
    page.wrapper.unmount();
  });

  it.each([
    ['set_password', { set_password: reject('密码设置失败: x') }, '密码设置失败: x'],
    [
      'the undoing remove_password',
      { set_password: () => 'R', save_recovery_file: reject('no'), remove_password: reject('移除失败') },
      '移除失败',
    ],
  ])('shows the text of a refused %s and keeps the set card', async (_, handlers, message) => {
    bridgeWith(false, handlers);
    const page = await mountSettings();
    await page.input('set-new').setValue('secret1');
    await page.input('set-confirm').setValue('secret1');
    await page.click('set-submit');
    expect(page.rows('操作失败')).toEqual([message]);
    expect(page.dialog('操作成功').props('open')).toBe(false);
    expect(page.wrapper.find('.set-card').exists()).toBe(true);
    expect(page.wrapper.find('.set-submit').attributes('disabled')).toBeUndefined();
    page.wrapper.unmount();
  });
});

describe('Settings when undoing a password fails', () => {
  it('reads the auth state again, shows the password card and offers to save the recovery file', async () => {
    let asked = 0;
    const bridge = installBridge({
      get_auth_state: () => ({ has_password: asked++ > 0 }),
      list_custom_fields: () => [],
      set_password: () => 'RECOVERY',
      save_recovery_file: () => (bridge.argsOf('save_recovery_file').length === 1 ? Promise.reject('已取消保存') : PATH),
      remove_password: reject('写入密钥文件失败'),
    });
    const page = await mountSettings();
    await page.input('set-new').setValue('secret1');
    await page.input('set-confirm').setValue('secret1');
    await page.click('set-submit');
    expect(bridge.commands().slice(-2)).toEqual(['remove_password', 'get_auth_state']);
    expect(page.wrapper.find('.password-card').exists()).toBe(true);
    expect(page.wrapper.find('.set-card').exists()).toBe(false);
    expect(page.rows('操作失败')).toEqual([
      '写入密钥文件失败',
      '',
      '访问密码仍然有效，但尚未保存恢复文件。',
      '请点击「保存恢复文件」保存。',
    ]);
    await page.click('save-recovery');
    expect(bridge.argsOf('save_recovery_file').at(-1)).toEqual({ content: 'RECOVERY' });
    expect(page.dialog('操作成功').props('open')).toBe(true);
    expect(page.wrapper.find('.unsaved-recovery').exists()).toBe(false);
    page.wrapper.unmount();
  });
});

describe('Settings password card', () => {
  it('regenerates and saves a recovery file with the typed password', async () => {
    const bridge = bridgeWith(true, { generate_recovery_file: () => 'NEW', save_recovery_file: () => PATH });
    const page = await mountSettings();
    await page.input('regenerate-password').setValue('current1');
    await page.click('regenerate-submit');
    expect(bridge.argsOf('generate_recovery_file')).toEqual([{ password: 'current1' }]);
    expect(bridge.argsOf('save_recovery_file')).toEqual([{ content: 'NEW' }]);
    expect(page.rows('操作成功')).toEqual([`新的恢复文件已保存到：${PATH}`, '旧恢复文件已作废。']);
    expect(page.input('regenerate-password').element.value).toBe('');
    page.wrapper.unmount();
  });

  it('shows a refused generate_recovery_file and keeps the box', async () => {
    bridgeWith(true, { generate_recovery_file: reject('解密失败，密钥可能不正确') });
    const page = await mountSettings();
    await page.input('regenerate-password').setValue('current1');
    await page.click('regenerate-submit');
    expect(page.rows('操作失败')).toEqual(['解密失败，密钥可能不正确']);
    expect(page.input('regenerate-password').element.value).toBe('current1');
    expect(page.wrapper.find('.regenerate-submit').text()).toBe('生成新的恢复文件');
    expect(page.wrapper.find('.unsaved-recovery').exists()).toBe(false);
    page.wrapper.unmount();
  });

  it('after an unsaved new recovery file says the old ones are void and offers to save the new one again', async () => {
    let saves = 0;
    const bridge = bridgeWith(true, {
      generate_recovery_file: () => 'NEW',
      save_recovery_file: () => (++saves < 3 ? Promise.reject(saves === 1 ? '已取消保存' : '写入恢复文件失败: 权限不够') : PATH),
    });
    const page = await mountSettings();
    await page.input('regenerate-password').setValue('current1');
    await page.click('regenerate-submit');
    expect(page.rows('操作失败')).toEqual([
      '已取消保存',
      '',
      '旧恢复文件已作废，新的恢复文件尚未保存。',
      '请点击「保存恢复文件」重新保存。',
    ]);
    const bar = () => page.wrapper.find('.unsaved-recovery');
    expect(bar().text()).toContain('当前密码的恢复文件尚未保存，忘记密码将无法找回数据。');
    expect(bar().find('.w-info-bar__close').exists()).toBe(false);

    // Saving again sends the same file; a second failure keeps the offer.
    await page.click('save-recovery');
    expect(page.rows('操作失败')[0]).toBe('写入恢复文件失败: 权限不够');
    expect(bar().exists()).toBe(true);
    await page.click('save-recovery');
    expect(bridge.argsOf('generate_recovery_file')).toHaveLength(1);
    expect(bridge.argsOf('save_recovery_file')).toEqual([{ content: 'NEW' }, { content: 'NEW' }, { content: 'NEW' }]);
    expect(page.rows('操作成功')).toEqual([`新的恢复文件已保存到：${PATH}`, '旧恢复文件已作废。']);
    expect(bar().exists()).toBe(false);
    expect(page.input('regenerate-password').element.value).toBe('');
    page.wrapper.unmount();
  });

  it('removes the password, even an empty one is sent, and shows the set card', async () => {
    const pending = deferred();
    const bridge = bridgeWith(true, { remove_password: () => pending.promise });
    const page = await mountSettings();
    await page.click('remove-submit');
    expect(page.wrapper.find('.remove-submit').text()).toBe('处理中…');
    expect(page.wrapper.find('.remove-submit').attributes('disabled')).toBeDefined();
    pending.resolve(null);
    await flushPromises();
    expect(bridge.argsOf('remove_password')).toEqual([{ password: '' }]);
    expect(page.rows('操作成功')).toEqual(['密码已移除，应用将不再锁定，文件恢复为仅敏感文件加密。']);
    expect(page.wrapper.find('.set-card').exists()).toBe(true);
    page.wrapper.unmount();
  });

  it('keeps the password card and the box after a wrong password', async () => {
    bridgeWith(true, { remove_password: reject('密码错误') });
    const page = await mountSettings();
    await page.input('remove-password').setValue('wrong');
    await page.click('remove-submit');
    expect(page.rows('操作失败')).toEqual(['密码错误']);
    expect(page.wrapper.find('.password-card').exists()).toBe(true);
    expect(page.input('remove-password').element.value).toBe('wrong');
    await page.dialog('操作失败').find('button').trigger('click');
    expect(page.dialog('操作失败').props('open')).toBe(false);
    page.wrapper.unmount();
  });
});
