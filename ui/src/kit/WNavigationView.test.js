import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import WNavigationView from './WNavigationView.vue';
import { createKitTexts } from './texts.js';
import { SHOW_DELAY_MS, hideToolTip } from './tool-tip.js';

const ITEMS = [
  { label: '证件材料', icon: 'E8F7', tag: 'credential' },
  { label: '获奖证书', icon: 'E945', tag: 'certificate' },
  { label: '关于', icon: 'E946', tag: 'about' },
];

function setWindowWidth(width) {
  window.happyDOM.setViewport({ width, height: 760 });
  window.dispatchEvent(new Event('resize'));
}

function mountNav(props = {}) {
  return mount(WNavigationView, {
    props: { menuItems: ITEMS, selectedTag: 'credential', isSettingsVisible: false, ...props },
    slots: { default: '<div class="page-scroll">content</div>' },
    global: { plugins: [createKitTexts('zh-CN')] },
    attachTo: document.body,
  });
}

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  setWindowWidth(1024);
});

describe('WNavigationView display mode', () => {
  it.each([
    [860, 'compact', 48],
    [1007, 'compact', 48],
    [1008, 'expanded', 320],
    [1600, 'expanded', 320],
  ])('window %i px wide gives a %s pane of %i px', async (width, mode, paneWidth) => {
    setWindowWidth(width);
    wrapper = mountNav();
    await nextTick();
    expect(wrapper.vm.displayMode).toBe(mode);
    expect(wrapper.find('.w-navigation-view__pane').element.style.width).toBe(`${paneWidth}px`);
  });

  it('follows the window across the threshold without a reload', async () => {
    setWindowWidth(1200);
    wrapper = mountNav();
    await nextTick();
    expect(wrapper.vm.displayMode).toBe('expanded');
    setWindowWidth(1000);
    await nextTick();
    expect(wrapper.vm.displayMode).toBe('compact');
    setWindowWidth(1008);
    await nextTick();
    expect(wrapper.vm.displayMode).toBe('expanded');
  });

  it('opens the compact pane over the content and closes it when an entry is picked', async () => {
    setWindowWidth(900);
    wrapper = mountNav();
    await nextTick();
    await wrapper.find('.w-navigation-view__toggle').trigger('click');
    expect(wrapper.classes()).toContain('is-overlay');
    expect(wrapper.find('.w-navigation-view__pane').element.style.width).toBe('320px');
    // the content keeps its place: only the compact width is reserved beside it
    expect(wrapper.find('.w-navigation-view__pane-space').element.style.width).toBe('48px');
    await wrapper.find('[data-tag="certificate"]').trigger('click');
    expect(wrapper.classes()).not.toContain('is-overlay');
  });

  it('folds the open pane to compact width with the toggle', async () => {
    setWindowWidth(1200);
    wrapper = mountNav();
    await nextTick();
    await wrapper.find('.w-navigation-view__toggle').trigger('click');
    expect(wrapper.find('.w-navigation-view__pane').element.style.width).toBe('48px');
    expect(wrapper.classes()).not.toContain('is-overlay');
  });
});

describe('WNavigationView selection', () => {
  it('reports a pick of another entry as a new selection', async () => {
    wrapper = mountNav();
    await wrapper.find('[data-tag="about"]').trigger('click');
    expect(wrapper.emitted('update:selectedTag')).toEqual([['about']]);
    expect(wrapper.emitted('item-invoked')).toEqual([['about']]);
  });

  it('does not report the already selected entry as a change', async () => {
    wrapper = mountNav();
    await wrapper.find('[data-tag="credential"]').trigger('click');
    expect(wrapper.emitted('update:selectedTag')).toBeUndefined();
    expect(wrapper.emitted('item-invoked')).toEqual([['credential']]);
  });

  it('marks the selected entry', async () => {
    wrapper = mountNav({ selectedTag: 'certificate' });
    expect(wrapper.find('[data-tag="certificate"]').classes()).toContain('is-selected');
    expect(wrapper.find('[data-tag="credential"]').classes()).not.toContain('is-selected');
    await wrapper.setProps({ selectedTag: 'about' });
    expect(wrapper.find('[data-tag="about"]').attributes('aria-current')).toBe('page');
  });

  it('shows its own settings entry only when asked, labelled from the kit texts', () => {
    wrapper = mountNav({ isSettingsVisible: true });
    expect(wrapper.find('[data-tag="settings"] .w-navigation-view__item-label').text()).toBe('设置');
    wrapper.unmount();
    wrapper = mountNav();
    expect(wrapper.find('[data-tag="settings"]').exists()).toBe(false);
  });

  it('hides the back button unless asked and keeps the pane title empty', () => {
    wrapper = mountNav({ paneTitle: '' });
    expect(wrapper.findAll('.w-navigation-view__pane-button')).toHaveLength(1);
    expect(wrapper.find('.w-navigation-view__toggle').attributes('aria-label')).toBe('关闭导航');
    expect(wrapper.find('.w-navigation-view__pane-title').exists()).toBe(false);
  });
});

describe('WNavigationView keyboard', () => {
  const entries = () => [...document.body.querySelectorAll('.w-navigation-view__item')];
  const tabStops = () => entries().filter((b) => b.tabIndex === 0).map((b) => b.dataset.tag);
  const key = (k) =>
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));

  it('is one Tab stop, on the selected entry, and the arrows move across both groups without picking', async () => {
    setWindowWidth(1600);
    wrapper = mountNav({ selectedTag: 'certificate', isSettingsVisible: true });
    await nextTick();
    expect(tabStops()).toEqual(['certificate']);
    entries()[1].focus();
    key('ArrowDown');
    await nextTick();
    expect(document.activeElement.dataset.tag).toBe('about');
    key('ArrowDown');
    await nextTick();
    // Into the footer group, where the view's own settings entry sits.
    expect(document.activeElement.dataset.tag).toBe('settings');
    key('ArrowDown');
    await nextTick();
    expect(document.activeElement.dataset.tag).toBe('credential');
    key('End');
    await nextTick();
    expect(document.activeElement.dataset.tag).toBe('settings');
    key('ArrowUp');
    await nextTick();
    expect(document.activeElement.dataset.tag).toBe('about');
    // The Tab stop follows the focus, so Shift+Tab and back lands where the user was.
    expect(tabStops()).toEqual(['about']);
    expect(wrapper.emitted('update:selectedTag')).toBeUndefined();
    await document.activeElement.click();
    expect(wrapper.emitted('update:selectedTag')).toEqual([['about']]);
  });

  it('puts the Tab stop on the first entry when nothing is selected', async () => {
    wrapper = mountNav({ selectedTag: null });
    await nextTick();
    expect(tabStops()).toEqual(['credential']);
  });

  it('gives the pane button a tip that follows the pane', async () => {
    vi.useFakeTimers();
    try {
      setWindowWidth(1600);
      wrapper = mountNav();
      await nextTick();
      const toggle = wrapper.find('.w-navigation-view__toggle');
      expect(toggle.attributes('title')).toBeUndefined();
      toggle.element.dispatchEvent(new MouseEvent('mouseenter'));
      vi.advanceTimersByTime(SHOW_DELAY_MS);
      const tip = () => document.body.querySelector('.w-tool-tip');
      expect(tip().hidden).toBe(false);
      expect(tip().textContent).toBe('关闭导航');
      await toggle.trigger('click');
      await nextTick();
      expect(tip().textContent).toBe('打开导航');
      expect(toggle.attributes('aria-label')).toBe('打开导航');
    } finally {
      hideToolTip();
      vi.useRealTimers();
    }
  });
});
