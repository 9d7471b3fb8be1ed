import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { defineComponent, h, nextTick, ref, withDirectives } from 'vue';
import { SHOW_DELAY_MS, hideToolTip, vToolTip } from './tool-tip.js';

const text = ref('');
const Host = defineComponent({
  setup: () => () => withDirectives(h('button', { class: 'host' }, 'x'), [[vToolTip, text.value]]),
});

let wrapper;
const tip = () => document.body.querySelector('.w-tool-tip');
const shown = () => Boolean(tip() && !tip().hidden);
const host = () => wrapper.find('.host').element;
const fire = (type) => host().dispatchEvent(new MouseEvent(type, { bubbles: type !== 'mouseenter' }));

beforeEach(() => {
  vi.useFakeTimers();
  text.value = '最小化';
  wrapper = mount(Host, { attachTo: document.body });
});
afterEach(() => {
  wrapper.unmount();
  hideToolTip();
  vi.useRealTimers();
});

describe('vToolTip', () => {
  it('shows after the pointer rests, with the current text, and goes when it leaves', async () => {
    fire('mouseenter');
    vi.advanceTimersByTime(SHOW_DELAY_MS - 1);
    expect(shown()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(true);
    expect(tip().getAttribute('role')).toBe('tooltip');
    expect(tip().textContent).toBe('最小化');
    text.value = '还原';
    await nextTick();
    expect(tip().textContent).toBe('还原');
    fire('mouseleave');
    expect(shown()).toBe(false);
  });

  it.each([
    ['a press', () => fire('mousedown')],
    ['Escape', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['scrolling', () => document.dispatchEvent(new Event('scroll'))],
    ['an emptied text', async () => {
      text.value = '';
      await nextTick();
    }],
  ])('goes on %s', async (_, act) => {
    fire('mouseenter');
    vi.advanceTimersByTime(SHOW_DELAY_MS);
    expect(shown()).toBe(true);
    await act();
    expect(shown()).toBe(false);
  });

  it('never shows when the pointer left before the delay, nor for an empty text', () => {
    fire('mouseenter');
    fire('mouseleave');
    vi.advanceTimersByTime(SHOW_DELAY_MS * 2);
    expect(shown()).toBe(false);
    text.value = '';
    return nextTick().then(() => {
      fire('mouseenter');
      vi.advanceTimersByTime(SHOW_DELAY_MS);
      expect(shown()).toBe(false);
    });
  });

  it('goes with its control', () => {
    fire('mouseenter');
    vi.advanceTimersByTime(SHOW_DELAY_MS);
    wrapper.unmount();
    expect(shown()).toBe(false);
    wrapper = mount(Host, { attachTo: document.body });
  });
});

describe('vToolTip.cut', () => {
  const Cut = defineComponent({
    setup: () => () => withDirectives(h('span', { class: 'cut' }, 'a-long-name.png'), [[vToolTip, 'a-long-name.png', '', { cut: true }]]),
  });

  // jsdom lays nothing out: the text's own width and the box's are given here.
  it.each([
    ['shows the whole name while the text is cut', 300, 120, true],
    ['shows nothing while the whole text fits', 120, 120, false],
  ])('%s', (_, textWidth, boxWidth, expected) => {
    const cut = mount(Cut, { attachTo: document.body });
    const el = cut.find('.cut').element;
    Object.defineProperties(el, { scrollWidth: { value: textWidth }, clientWidth: { value: boxWidth } });
    el.dispatchEvent(new MouseEvent('mouseenter'));
    vi.advanceTimersByTime(SHOW_DELAY_MS);
    expect(shown()).toBe(expected);
    if (expected) expect(tip().textContent).toBe('a-long-name.png');
    cut.unmount();
  });
});
