import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import WNavigationView from './WNavigationView.vue';
import { createKitTexts } from './texts.js';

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
