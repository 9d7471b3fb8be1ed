import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import WelcomeTour from './WelcomeTour.vue';
import { WContentDialog } from '../kit/index.js';
import { installBridge, reject, removeBridge } from './testing/mock-bridge.js';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  removeBridge();
});

function mountTour() {
  const wrapper = mount(WelcomeTour, { attachTo: document.body });
  const step = () => Number(wrapper.find('.tour-step').attributes('data-step'));
  const click = (selector) => wrapper.find(selector).trigger('click');
  const notice = () => wrapper.findComponent(WContentDialog);
  const noticeRows = () => notice().findAll('.message-line').map((r) => r.text());
  const dots = () => wrapper.findAll('.tour-dot').map((d) => d.classes().find((c) => c.startsWith('tour-dot-')));
  const settle = async (ms = 200) => {
    await vi.advanceTimersByTimeAsync(ms);
    await flushPromises();
  };
  return { wrapper, step, click, notice, noticeRows, dots, settle };
}

async function goTo(tour, target) {
  while (tour.step() < target) {
    await tour.click(tour.step() === 2 ? '.tour-later' : '.tour-next');
    await tour.settle();
  }
}

async function fillPasswords(tour, password, confirmation = password) {
  const boxes = tour.wrapper.findAll('input');
  await boxes[0].setValue(password);
  await boxes[1].setValue(confirmation);
}

describe('WelcomeTour movement', () => {
  it('moves 200 ms after the press, not before', async () => {
    installBridge();
    const tour = mountTour();
    await tour.click('.tour-next');
    await tour.settle(199);
    expect(tour.step()).toBe(0);
    await tour.settle(1);
    expect(tour.step()).toBe(1);
    tour.wrapper.unmount();
  });

  it('two quick presses move two steps while both stay in range', async () => {
    installBridge();
    const tour = mountTour();
    await tour.click('.tour-next');
    await tour.click('.tour-next');
    await tour.settle();
    expect(tour.step()).toBe(2);
    tour.wrapper.unmount();
  });

  it('"稍后设置" pressed twice on the password step ends on the last step', async () => {
    installBridge();
    const tour = mountTour();
    await goTo(tour, 2);
    await tour.click('.tour-later');
    await tour.click('.tour-later');
    await tour.settle(1000);
    expect(tour.step()).toBe(3);
    // The last dot active: the step did not run past the end behind the scenes.
    expect(tour.dots()).toEqual(['tour-dot-done', 'tour-dot-done', 'tour-dot-done', 'tour-dot-active']);
    tour.wrapper.unmount();
  });

  it('"上一步" pressed twice on step 1 ends on the first step', async () => {
    installBridge();
    const tour = mountTour();
    await goTo(tour, 1);
    await tour.click('.tour-back');
    await tour.click('.tour-back');
    await tour.settle(1000);
    expect(tour.step()).toBe(0);
    tour.wrapper.unmount();
  });

  it('shows the progress, the dots and the navigation row of each step', async () => {
    installBridge();
    const tour = mountTour();
    const seen = [];
    for (let s = 0; s < 4; s += 1) {
      await goTo(tour, s);
      seen.push({
        width: tour.wrapper.find('.tour-progress-bar').attributes('style'),
        dots: tour.dots(),
        back: tour.wrapper.find('.tour-back').exists(),
        next: tour.wrapper.find('.tour-next').exists(),
        skip: tour.wrapper.find('.tour-skip').exists(),
      });
    }
    expect(seen).toEqual([
      { width: 'width: 25%;', dots: ['tour-dot-active', 'tour-dot-plain', 'tour-dot-plain', 'tour-dot-plain'], back: false, next: true, skip: true },
      { width: 'width: 50%;', dots: ['tour-dot-done', 'tour-dot-active', 'tour-dot-plain', 'tour-dot-plain'], back: true, next: true, skip: true },
      { width: 'width: 75%;', dots: ['tour-dot-done', 'tour-dot-done', 'tour-dot-active', 'tour-dot-plain'], back: true, next: false, skip: true },
      { width: 'width: 100%;', dots: ['tour-dot-done', 'tour-dot-done', 'tour-dot-done', 'tour-dot-active'], back: false, next: false, skip: false },
    ]);
    tour.wrapper.unmount();
  });

  it('a done dot jumps back at once; the active and later dots do nothing', async () => {
    installBridge();
    const tour = mountTour();
    await goTo(tour, 2);
    await tour.click('[data-dot="3"]');
    await tour.click('[data-dot="2"]');
    await tour.settle(1000);
    expect(tour.step()).toBe(2);
    await tour.click('[data-dot="0"]');
    expect(tour.step()).toBe(0);
    tour.wrapper.unmount();
  });

  it.each([['.tour-skip', 0], ['.tour-skip', 2], ['.tour-start', 3]])('%s on step %i emits done and sends nothing', async (button, at) => {
    const bridge = installBridge();
    const tour = mountTour();
    await goTo(tour, at);
    await tour.click(button);
    expect(tour.wrapper.emitted('done')).toHaveLength(1);
    expect(bridge.invoke).not.toHaveBeenCalled();
    tour.wrapper.unmount();
  });
});

describe('WelcomeTour password step', () => {
  const RECOVERY = '{"encrypted_dek":"x","recovery_key":"y","type":"kestrova-zandell-recovery","version":1}';

  it.each([
    ['12345', '12345', '密码长度至少 6 位'],
    ['123456', '123457', '两次输入的密码不一致'],
    ['密码密码密', '密码密码密', '密码长度至少 6 位'],
  ])('refuses %j / %j with "%s" and sends nothing', async (password, confirmation, text) => {
    const bridge = installBridge();
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, password, confirmation);
    await tour.click('.tour-set-password');
    expect(tour.notice().props('open')).toBe(true);
    expect(tour.noticeRows()).toEqual([text]);
    expect(bridge.invoke).not.toHaveBeenCalled();
    tour.wrapper.unmount();
  });

  it('counts length in UTF-16 units: three astral characters make six', async () => {
    const bridge = installBridge({ set_password: () => RECOVERY, save_recovery_file: () => '/tmp/r.key' });
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, '😀😀😀');
    await tour.click('.tour-set-password');
    await tour.settle();
    expect(bridge.commands()).toEqual(['set_password', 'save_recovery_file']);
    tour.wrapper.unmount();
  });

  it('sets the password, saves its recovery file and moves on', async () => {
    const bridge = installBridge({ set_password: () => RECOVERY, save_recovery_file: () => '/tmp/r.key' });
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, 'secret1');
    await tour.click('.tour-set-password');
    await flushPromises();
    expect(bridge.argsOf('set_password')).toEqual([{ password: 'secret1' }]);
    expect(bridge.argsOf('save_recovery_file')).toEqual([{ content: RECOVERY }]);
    expect(tour.step()).toBe(2);
    await tour.settle();
    expect(tour.step()).toBe(3);
    expect(tour.notice().props('open')).toBe(false);
    tour.wrapper.unmount();
  });

  it('undoes the password when the recovery file is not saved', async () => {
    const bridge = installBridge({
      set_password: () => RECOVERY,
      save_recovery_file: reject('已取消保存'),
      remove_password: () => null,
    });
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, 'secret1');
    await tour.click('.tour-set-password');
    await tour.settle(1000);
    expect(bridge.commands()).toEqual(['set_password', 'save_recovery_file', 'remove_password']);
    expect(bridge.argsOf('remove_password')).toEqual([{ password: 'secret1' }]);
    expect(tour.step()).toBe(2);
    expect(tour.noticeRows()).toEqual(['已取消保存恢复文件，密码设定已撤销。', '', '为安全起见，设定密码时必须保存恢复文件。']);
    // The boxes keep their contents and the button is usable again.
    const boxes = tour.wrapper.findAll('input');
    expect(boxes.map((b) => b.element.value)).toEqual(['secret1', 'secret1']);
    expect(tour.wrapper.find('.tour-set-password').text()).toBe('设置密码');
    expect(tour.wrapper.find('.tour-set-password').attributes('disabled')).toBeUndefined();
    tour.wrapper.unmount();
  });

  it.each([
    ['set_password', { set_password: reject('应用未解锁') }, '应用未解锁', ['set_password']],
  ])('shows the text of a rejected %s as the notice and stays', async (_, handlers, text, commands) => {
    const bridge = installBridge(handlers);
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, 'secret1');
    await tour.click('.tour-set-password');
    await tour.settle(1000);
    expect(bridge.commands()).toEqual(commands);
    expect(tour.noticeRows()).toEqual([text]);
    expect(tour.step()).toBe(2);
    tour.wrapper.unmount();
  });

  it('a replaced password whose file is not saved leaves no password, and the notice says so', async () => {
    const bridge = installBridge({
      set_password: () => RECOVERY,
      save_recovery_file: () => (bridge.argsOf('save_recovery_file').length === 1 ? '/tmp/r.key' : Promise.reject('已取消保存')),
      remove_password: () => null,
    });
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, 'secret1');
    await tour.click('.tour-set-password');
    await tour.settle();
    await tour.click('[data-dot="2"]');
    await fillPasswords(tour, 'secret2');
    await tour.click('.tour-set-password');
    await tour.settle(1000);
    expect(bridge.argsOf('remove_password')).toEqual([{ password: 'secret2' }]);
    expect(tour.step()).toBe(2);
    expect(tour.noticeRows()).toEqual([
      '已取消保存恢复文件，应用现在没有访问密码。',
      '',
      '此前保存的恢复文件已失效。',
      '为安全起见，设定密码时必须保存恢复文件。',
    ]);

    // With no password left, the next undone set is an ordinary one again.
    await tour.click('.tour-set-password');
    await tour.settle(1000);
    expect(tour.noticeRows()[0]).toBe('已取消保存恢复文件，密码设定已撤销。');
    tour.wrapper.unmount();
  });

  it('when the undo fails says the password stays without a recovery file and offers to save it', async () => {
    let saves = 0;
    const bridge = installBridge({
      set_password: () => RECOVERY,
      save_recovery_file: () => (++saves < 3 ? Promise.reject(saves === 1 ? '已取消保存' : '写入恢复文件失败: 权限不够') : '/tmp/r.key'),
      remove_password: reject('写入密钥文件失败'),
    });
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, 'secret1');
    await tour.click('.tour-set-password');
    await tour.settle(1000);
    expect(bridge.commands()).toEqual(['set_password', 'save_recovery_file', 'remove_password']);
    expect(tour.noticeRows()).toEqual(['写入密钥文件失败', '', '访问密码仍然有效，但尚未保存恢复文件。', '请点击「保存恢复文件」保存。']);
    expect(tour.notice().props()).toMatchObject({
      open: true,
      primaryButtonText: '保存恢复文件',
      closeButtonText: '确定',
      defaultButton: 'primary',
    });
    expect(tour.step()).toBe(2);

    // A second failed save keeps the offer; the third saves the same file and moves on.
    tour.notice().vm.$emit('primary-click');
    tour.notice().vm.$emit('update:open', false);
    await tour.settle(1000);
    expect(tour.noticeRows()[0]).toBe('写入恢复文件失败: 权限不够');
    expect(tour.notice().props('primaryButtonText')).toBe('保存恢复文件');
    expect(tour.step()).toBe(2);
    tour.notice().vm.$emit('primary-click');
    tour.notice().vm.$emit('update:open', false);
    await tour.settle(1000);
    expect(bridge.argsOf('save_recovery_file')).toEqual([{ content: RECOVERY }, { content: RECOVERY }, { content: RECOVERY }]);
    expect(bridge.argsOf('remove_password')).toHaveLength(1);
    expect(tour.step()).toBe(3);
    tour.wrapper.unmount();
  });

  it('offers the save only with the notice about the unsaved file', async () => {
    installBridge({ set_password: () => RECOVERY, save_recovery_file: reject('no'), remove_password: reject('x') });
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, 'secret1');
    await tour.click('.tour-set-password');
    await tour.settle();
    tour.notice().vm.$emit('update:open', false);
    await fillPasswords(tour, 'secret1', 'secret2');
    await tour.click('.tour-set-password');
    await flushPromises();
    expect(tour.noticeRows()).toEqual(['两次输入的密码不一致']);
    expect(tour.notice().props()).toMatchObject({ primaryButtonText: '', defaultButton: 'close' });
    tour.wrapper.unmount();
  });

  it('returning to the password step from the last one sets a new password with a new file', async () => {
    const bridge = installBridge({ set_password: () => RECOVERY, save_recovery_file: () => '/tmp/r.key' });
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, 'secret1');
    await tour.click('.tour-set-password');
    await tour.settle();
    await tour.click('[data-dot="2"]');
    expect(tour.step()).toBe(2);
    await fillPasswords(tour, 'secret2');
    await tour.click('.tour-set-password');
    await tour.settle();
    expect(bridge.argsOf('set_password')).toEqual([{ password: 'secret1' }, { password: 'secret2' }]);
    expect(bridge.commands().filter((c) => c === 'save_recovery_file')).toHaveLength(2);
    expect(tour.step()).toBe(3);
    tour.wrapper.unmount();
  });
});

describe('WelcomeTour keyboard', () => {
  const focusedClass = () => document.activeElement?.closest('.w-password-box, .w-button, .tour-dot')?.className ?? null;

  it('opens every step with the focus on its control, the password step on the new-password box', async () => {
    installBridge();
    const tour = mountTour();
    const seen = [focusedClass()];
    for (let s = 0; s < 3; s += 1) {
      // Pressed by keyboard: the focus sits on the button that goes away with its step.
      await tour.click(s === 2 ? '.tour-later' : '.tour-next');
      await tour.settle();
      seen.push(focusedClass());
    }
    expect(seen.map((c) => c.split(' ').find((n) => n.startsWith('tour-')))).toEqual([
      'tour-next',
      'tour-next',
      'tour-new-password',
      'tour-start',
    ]);
    tour.wrapper.unmount();
  });

  it('sets the password on Enter in the confirm box, not in the new-password box', async () => {
    const bridge = installBridge({ set_password: () => RECOVERY, save_recovery_file: () => '/tmp/r.key' });
    const tour = mountTour();
    await goTo(tour, 2);
    await fillPasswords(tour, 'secret1');
    const [first, confirm] = tour.wrapper.findAll('input');
    await first.trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(bridge.commands()).toEqual([]);
    await confirm.trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(bridge.argsOf('set_password')).toEqual([{ password: 'secret1' }]);
    tour.wrapper.unmount();
  });

  it('lets Tab reach the done dots only', async () => {
    installBridge();
    const tour = mountTour();
    await goTo(tour, 2);
    const stops = tour.wrapper.findAll('.tour-dot').map((d) => d.element.tabIndex);
    expect(stops).toEqual([0, 0, -1, -1]);
    tour.wrapper.findAll('.tour-dot')[0].element.focus();
    await tour.click('.tour-dot[data-dot="0"]');
    await flushPromises();
    expect(tour.step()).toBe(0);
    tour.wrapper.unmount();
  });
});
