import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import WComboBox from './WComboBox.vue';

const OPTIONS = ['文本', '多行文本', '下拉选项', '日期', '数字'];

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

function mountCombo(props = {}) {
  wrapper = mount(WComboBox, {
    props: { options: OPTIONS, placeholder: '请选择', ...props },
    attachTo: document.body,
  });
  return wrapper;
}

async function press(key, init = {}) {
  await wrapper.trigger('keydown', { key, ...init });
}

const picked = () => (wrapper.emitted('update:modelValue') ?? []).map(([v]) => v);
const isOpen = () => wrapper.find('[role="listbox"]').exists();

describe('WComboBox display', () => {
  it('shows the placeholder while nothing is selected, else the option label', async () => {
    mountCombo({ modelValue: null });
    expect(wrapper.find('.w-combo-box__text').text()).toBe('请选择');
    expect(wrapper.classes()).toContain('is-placeholder');
    await wrapper.setProps({ modelValue: '日期' });
    expect(wrapper.find('.w-combo-box__text').text()).toBe('日期');
  });

  it('shows the label of an option object whose value is selected', () => {
    mountCombo({ options: [{ label: '证件材料', value: 0 }, { label: '获奖证书', value: 1 }], modelValue: 1 });
    expect(wrapper.find('.w-combo-box__text').text()).toBe('获奖证书');
  });
});

describe('WComboBox keyboard, closed', () => {
  it.each([
    ['ArrowDown', '文本', ['多行文本']],
    ['ArrowUp', '多行文本', ['文本']],
    ['ArrowUp', '文本', []],
    ['ArrowDown', '数字', []],
    ['ArrowDown', null, ['文本']],
    ['x', '文本', []],
  ])('%s on %s selects %j without opening', async (key, start, expected) => {
    mountCombo({ modelValue: start });
    await press(key);
    expect(picked()).toEqual(expected);
    expect(isOpen()).toBe(false);
  });

  it.each([['Enter'], [' '], ['F4']])('%j opens the list with the selection highlighted', async (key) => {
    mountCombo({ modelValue: '下拉选项' });
    await press(key);
    expect(isOpen()).toBe(true);
    expect(wrapper.find('.is-highlighted').text()).toBe('下拉选项');
  });

  it('Alt+Down opens the list', async () => {
    mountCombo({ modelValue: '文本' });
    await press('ArrowDown', { altKey: true });
    expect(isOpen()).toBe(true);
    expect(picked()).toEqual([]);
  });

  it('does nothing while disabled', async () => {
    mountCombo({ modelValue: '文本', disabled: true });
    await press('ArrowDown');
    await press('Enter');
    expect(picked()).toEqual([]);
    expect(isOpen()).toBe(false);
  });
});

describe('WComboBox keyboard, open', () => {
  it('moves the highlight and picks it with Enter', async () => {
    mountCombo({ modelValue: '文本' });
    await press('Enter');
    await press('ArrowDown');
    await press('ArrowDown');
    expect(picked()).toEqual([]);
    await press('Enter');
    expect(picked()).toEqual(['下拉选项']);
    expect(isOpen()).toBe(false);
  });

  it('keeps the highlight inside the list with Home, End and the arrows', async () => {
    mountCombo({ modelValue: '日期' });
    await press('Enter');
    await press('End');
    await press('ArrowDown');
    expect(wrapper.find('.is-highlighted').text()).toBe('数字');
    await press('Home');
    await press('ArrowUp');
    expect(wrapper.find('.is-highlighted').text()).toBe('文本');
  });

  it('Escape closes without picking and does not reach a dialog around it', async () => {
    mountCombo({ modelValue: '文本' });
    let seenOutside = false;
    const listener = (event) => {
      if (event.key === 'Escape') seenOutside = true;
    };
    document.body.addEventListener('keydown', listener);
    await press('Enter');
    await press('ArrowDown');
    await press('Escape');
    document.body.removeEventListener('keydown', listener);
    expect(isOpen()).toBe(false);
    expect(picked()).toEqual([]);
    expect(seenOutside).toBe(false);
  });

  it('picking the current option again emits nothing', async () => {
    mountCombo({ modelValue: '文本' });
    await press('Enter');
    await press('Enter');
    expect(picked()).toEqual([]);
    expect(isOpen()).toBe(false);
  });

  it('a click on an option picks it; a press outside closes', async () => {
    mountCombo({ modelValue: null });
    await wrapper.trigger('click');
    await wrapper.findAll('[role="option"]')[3].trigger('click');
    expect(picked()).toEqual(['日期']);
    expect(isOpen()).toBe(false);
    await wrapper.trigger('click');
    expect(isOpen()).toBe(true);
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    await wrapper.vm.$nextTick();
    expect(isOpen()).toBe(false);
  });
});

describe('WComboBox list placement', () => {
  // jsdom lays nothing out: the box's place and the list's height are given.
  function openAt(top, listHeight, modelValue = null) {
    Object.defineProperty(HTMLUListElement.prototype, 'scrollHeight', { configurable: true, get: () => listHeight });
    mountCombo({ modelValue });
    wrapper.element.getBoundingClientRect = () => ({ top, bottom: top + 32, left: 0, right: 200 });
    return async () => {
      await wrapper.trigger('click');
      await new Promise((r) => setTimeout(r));
      delete HTMLUListElement.prototype.scrollHeight;
      return wrapper.find('[role="listbox"]');
    };
  }

  it('opens below with room to spare, above near the window bottom, capped to the room there', async () => {
    let list = await openAt(100, 200)();
    expect(list.classes()).not.toContain('is-above');
    expect(list.element.style.maxHeight).toBe('360px');
    wrapper.unmount();

    const top = window.innerHeight - 40;
    list = await openAt(top, 2000)();
    expect(list.classes()).toContain('is-above');
    expect(Number.parseInt(list.element.style.maxHeight, 10)).toBeLessThan(Math.min(360, top) + 1);
  });

  it('scrolls the chosen option into view inside the list', async () => {
    const list = await openAt(100, 1000, '数字')();
    const items = list.element.children;
    Object.defineProperty(list.element, 'clientHeight', { configurable: true, value: 100 });
    Object.defineProperty(items[4], 'offsetTop', { configurable: true, value: 400 });
    Object.defineProperty(items[4], 'offsetHeight', { configurable: true, value: 36 });
    list.element.scrollTop = 0;
    await press('End');
    await new Promise((r) => setTimeout(r));
    expect(list.element.scrollTop).toBe(336);
  });
});
