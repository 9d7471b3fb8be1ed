import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import TitleBar from './TitleBar.vue';
import { installBridge, removeBridge } from './testing/mock-bridge.js';

afterEach(removeBridge);

describe('TitleBar', () => {
  it.each([
    ['最小化', 'plugin:window|minimize', 0xe921],
    ['最大化', 'plugin:window|toggle_maximize', 0xe922],
    ['关闭', 'plugin:window|close', 0xe711],
  ])('"%s" sends %s with the window label', async (label, command, glyph) => {
    // The shell may refuse; the bar ignores it.
    const bridge = installBridge({ [command]: () => Promise.reject('refused') });
    const wrapper = mount(TitleBar);
    const button = wrapper.find(`button[aria-label="${label}"]`);
    expect(button.text().codePointAt(0)).toBe(glyph);
    await button.trigger('click');
    expect(bridge.invoke.mock.calls).toEqual([[command, { label: 'main' }]]);
  });

  it('marks the bar and its title, not the buttons, as the drag region', () => {
    installBridge();
    const wrapper = mount(TitleBar);
    expect(wrapper.attributes()).toHaveProperty('data-zandell-drag-region');
    expect(wrapper.find('.titlebar-title').attributes()).toHaveProperty('data-zandell-drag-region');
    expect(wrapper.find('.titlebar-title').text()).toBe('Kestrova Zandell');
    for (const b of wrapper.findAll('button')) expect(b.attributes()).not.toHaveProperty('data-zandell-drag-region');
  });
});

describe('TitleBar keyboard', () => {
  it('keeps its caption buttons out of the Tab order and labels them with WinUI tips, not engine titles', () => {
    installBridge();
    const wrapper = mount(TitleBar);
    const buttons = wrapper.findAll('button');
    expect(buttons).toHaveLength(3);
    for (const b of buttons) {
      expect(b.attributes('tabindex')).toBe('-1');
      expect(b.attributes('title')).toBeUndefined();
    }
  });
});
