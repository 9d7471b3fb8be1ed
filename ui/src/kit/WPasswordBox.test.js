import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import WPasswordBox from './WPasswordBox.vue';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

function mountBox(props = {}, attrs = {}) {
  wrapper = mount(WPasswordBox, { props: { modelValue: '', placeholder: '请输入密码', ...props }, attrs });
  return wrapper;
}

const input = () => wrapper.find('input');
const reveal = () => wrapper.find('.w-password-box__reveal');

describe('WPasswordBox', () => {
  it('is masked and offers no reveal button while empty', () => {
    mountBox();
    expect(input().attributes('type')).toBe('password');
    expect(input().attributes('placeholder')).toBe('请输入密码');
    expect(reveal().exists()).toBe(false);
  });

  it('shows the text only while the reveal button is held', async () => {
    mountBox({ modelValue: 'secret1' });
    expect(reveal().attributes('aria-label')).toBe('显示密码');
    await reveal().trigger('pointerdown', { button: 0 });
    expect(input().attributes('type')).toBe('text');
    await reveal().trigger('pointerup');
    expect(input().attributes('type')).toBe('password');
    await reveal().trigger('pointerdown', { button: 0 });
    await reveal().trigger('pointerleave');
    expect(input().attributes('type')).toBe('password');
  });

  it('masks again when the text is emptied while revealed', async () => {
    mountBox({ modelValue: 'secret1' });
    await reveal().trigger('pointerdown', { button: 0 });
    await wrapper.setProps({ modelValue: '' });
    await wrapper.setProps({ modelValue: 'x' });
    expect(input().attributes('type')).toBe('password');
  });

  it.each([
    ['hidden', 'password', false],
    ['visible', 'text', false],
  ])('reveal mode %s shows the text as %s without a button', (revealMode, type, hasButton) => {
    mountBox({ modelValue: 'secret1', revealMode });
    expect(input().attributes('type')).toBe(type);
    expect(reveal().exists()).toBe(hasButton);
  });

  it('reports typing and passes listeners such as Enter to the input', async () => {
    let entered = 0;
    mountBox({}, { onKeydown: (e) => e.key === 'Enter' && (entered += 1), class: 'full' });
    await input().setValue('abc');
    expect(wrapper.emitted('update:modelValue')).toEqual([['abc']]);
    await input().trigger('keydown', { key: 'Enter' });
    expect(entered).toBe(1);
    expect(wrapper.classes()).toContain('full');
    expect(input().classes()).not.toContain('full');
  });
});
