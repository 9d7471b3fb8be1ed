import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { defineComponent, h } from 'vue';
import WInfoBar from './WInfoBar.vue';
import { createKitTexts, useKitTexts } from './texts.js';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

function mountBar(props = {}) {
  wrapper = mount(WInfoBar, {
    props: { severity: 'error', title: '加载失败', message: '应用未解锁', ...props },
    global: { plugins: [createKitTexts('zh-CN')] },
  });
  return wrapper;
}

describe('WInfoBar', () => {
  it('shows title, message and a close button labelled from the kit texts', () => {
    mountBar();
    expect(wrapper.find('.w-info-bar__title').text()).toBe('加载失败');
    expect(wrapper.find('.w-info-bar__message').text()).toBe('应用未解锁');
    expect(wrapper.find('.w-info-bar__close').attributes('aria-label')).toBe('关闭');
    expect(wrapper.attributes('role')).toBe('alert');
  });

  it('asks to close when its close button is pressed', async () => {
    mountBar();
    await wrapper.find('.w-info-bar__close').trigger('click');
    expect(wrapper.emitted('close-button-click')).toHaveLength(1);
    expect(wrapper.emitted('update:open')).toEqual([[false]]);
  });

  it('renders nothing while closed and has no close button when not closable', async () => {
    mountBar({ isClosable: false });
    expect(wrapper.find('.w-info-bar__close').exists()).toBe(false);
    await wrapper.setProps({ open: false });
    expect(wrapper.find('.w-info-bar').exists()).toBe(false);
  });

  it.each([['error'], ['warning']])('draws severity %s with its own class', (severity) => {
    mountBar({ severity });
    expect(wrapper.classes()).toContain(`w-info-bar--${severity}`);
  });
});

describe('kit texts', () => {
  const Probe = defineComponent({
    setup() {
      const texts = useKitTexts();
      return () => h('span', texts.close);
    },
  });

  it('provides the zh-CN table and falls back to it for an unknown locale', () => {
    for (const locale of ['zh-CN', 'xx-YY']) {
      const plugin = createKitTexts(locale);
      expect(plugin.locale).toBe('zh-CN');
      const probe = mount(Probe, { global: { plugins: [plugin] } });
      expect(probe.text()).toBe('关闭');
      probe.unmount();
    }
  });
});
