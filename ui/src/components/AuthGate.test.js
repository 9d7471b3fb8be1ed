import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import AuthGate from './AuthGate.vue';
import { WContentDialog } from '../kit/index.js';
import { deferred, installBridge, reject, removeBridge } from './testing/mock-bridge.js';

afterEach(removeBridge);

function mountGate() {
  const wrapper = mount(AuthGate, { attachTo: document.body });
  const dialogs = () => wrapper.findAllComponents(WContentDialog);
  const dialog = (title) => dialogs().find((d) => d.props('title') === title);
  const input = () => wrapper.find('input');
  const enter = () => wrapper.find('.auth-enter');
  const recover = () => wrapper.find('.auth-recover');
  return { wrapper, dialog, input, enter, recover };
}

describe('AuthGate password unlock', () => {
  it('refuses an empty password without sending anything', async () => {
    const bridge = installBridge();
    const gate = mountGate();
    await gate.enter().trigger('click');
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(gate.dialog('无法进入').props('open')).toBe(true);
    expect(gate.dialog('无法进入').text()).toContain('请输入密码');
    expect(gate.wrapper.emitted('unlocked')).toBeUndefined();
    // Only its button closes it: Escape leaves it open.
    gate.dialog('无法进入').find('dialog').element.dispatchEvent(new Event('cancel', { cancelable: true }));
    await flushPromises();
    expect(gate.dialog('无法进入').props('open')).toBe(true);
    gate.wrapper.unmount();
  });

  it('sends the password as typed and emits unlocked when it verifies', async () => {
    const bridge = installBridge({ verify_password: () => null });
    const gate = mountGate();
    await gate.input().setValue('  pass word ');
    await gate.input().trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(bridge.argsOf('verify_password')).toEqual([{ password: '  pass word ' }]);
    expect(gate.wrapper.emitted('unlocked')).toHaveLength(1);
    gate.wrapper.unmount();
  });

  it('shows the back end text on rejection and keeps the password in the box', async () => {
    const pending = deferred();
    installBridge({ verify_password: () => pending.promise });
    const gate = mountGate();
    await gate.input().setValue('wrong');
    await gate.enter().trigger('click');
    // While verifying only the accent button is blocked.
    expect(gate.enter().text()).toBe('验证中…');
    expect(gate.enter().attributes('disabled')).toBeDefined();
    expect(gate.recover().attributes('disabled')).toBeUndefined();
    expect(gate.wrapper.find('[role="progressbar"]').exists()).toBe(true);

    pending.reject('解密失败，密钥可能不正确');
    await flushPromises();
    expect(gate.enter().text()).toBe('进入');
    expect(gate.enter().attributes('disabled')).toBeUndefined();
    expect(gate.wrapper.find('[role="progressbar"]').exists()).toBe(false);
    expect(gate.dialog('无法进入').props('open')).toBe(true);
    expect(gate.dialog('无法进入').text()).toContain('解密失败，密钥可能不正确');
    expect(gate.input().element.value).toBe('wrong');
    expect(gate.wrapper.emitted('unlocked')).toBeUndefined();

    // The close button is the dialog's one way out; the user may then try again.
    await gate.dialog('无法进入').find('button').trigger('click');
    expect(gate.dialog('无法进入').props('open')).toBe(false);
    gate.wrapper.unmount();
  });
});

describe('AuthGate recovery', () => {
  it('shows a cancelled file dialog as an error and stays', async () => {
    installBridge({ recover_with_file: reject('已取消选择') });
    const gate = mountGate();
    await gate.recover().trigger('click');
    await flushPromises();
    expect(gate.dialog('无法进入').props('open')).toBe(true);
    expect(gate.dialog('无法进入').text()).toContain('已取消选择');
    expect(gate.dialog('恢复成功').props('open')).toBe(false);
    expect(gate.wrapper.emitted('unlocked')).toBeUndefined();
    gate.wrapper.unmount();
  });

  it('emits unlocked only after the user confirms the recovery notice', async () => {
    installBridge({ recover_with_file: () => null });
    const gate = mountGate();
    await gate.recover().trigger('click');
    await flushPromises();
    const notice = gate.dialog('恢复成功');
    expect(notice.props('open')).toBe(true);
    const rows = notice.findAll('.message-line').map((r) => r.text());
    expect(rows).toEqual([
      '已使用恢复文件成功解锁。',
      '',
      '此前设置的访问密码已作废，恢复文件也已失效。',
      '请在设置页面重新设置密码并保存新的恢复文件。',
    ]);
    expect(gate.wrapper.emitted('unlocked')).toBeUndefined();

    await notice.find('button').trigger('click');
    expect(gate.wrapper.emitted('unlocked')).toHaveLength(1);
    expect(gate.dialog('恢复成功').props('open')).toBe(false);
    gate.wrapper.unmount();
  });
});
