import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import App from './App.vue';
import { FIRST_LAUNCH_KEY } from './categories.js';
import { WNavigationView } from './kit/index.js';
import AuthGate from './components/AuthGate.vue';
import WelcomeTour from './components/WelcomeTour.vue';
import TitleBar from './components/TitleBar.vue';
import ItemList from './components/ItemList.vue';
import ItemForm from './components/ItemForm.vue';
import ItemDetail from './components/ItemDetail.vue';
import Settings from './components/Settings.vue';
import About from './components/About.vue';
import { deferred, installBridge, reject, removeBridge } from './components/testing/mock-bridge.js';

beforeEach(() => window.localStorage.clear());
afterEach(removeBridge);

function screenOf(wrapper) {
  if (wrapper.findComponent(WelcomeTour).exists()) return 'tour';
  if (wrapper.findComponent(WNavigationView).exists()) return 'shell';
  if (wrapper.findComponent(AuthGate).exists()) return 'lock';
  return 'none';
}

async function start(handlers, flag) {
  if (flag !== undefined) window.localStorage.setItem(FIRST_LAUNCH_KEY, flag);
  const bridge = installBridge(handlers);
  const wrapper = mount(App, { attachTo: document.body });
  await flushPromises();
  return { wrapper, bridge };
}

// The shell opens on the list of the first category, which loads at once.
const authState = (hasPassword) => ({
  get_auth_state: () => ({ has_password: hasPassword }),
  open_vault: () => null,
  list_items: () => [],
});

describe('App start sequence', () => {
  it.each([
    // has password, first-launch flag, screen, commands
    [false, undefined, 'tour', ['get_auth_state', 'open_vault']],
    [false, '', 'tour', ['get_auth_state', 'open_vault']],
    [false, '1', 'shell', ['get_auth_state', 'open_vault', 'list_items']],
    [true, undefined, 'lock', ['get_auth_state']],
    [true, '1', 'lock', ['get_auth_state']],
  ])('has_password %s with flag %j shows the %s', async (hasPassword, flag, screen, commands) => {
    const { wrapper, bridge } = await start(authState(hasPassword), flag);
    expect(screenOf(wrapper)).toBe(screen);
    expect(bridge.commands()).toEqual(commands);
    wrapper.unmount();
  });

  it.each([
    ['get_auth_state', { get_auth_state: reject('poisoned lock: another task failed inside') }, '1', 'poisoned lock: another task failed inside'],
    ['open_vault before the shell', { ...authState(false), open_vault: reject('DPAPI 解密失败') }, '1', 'DPAPI 解密失败'],
    ['open_vault before the tour', { ...authState(false), open_vault: reject('DPAPI 解密失败') }, undefined, 'DPAPI 解密失败'],
  ])('a rejected %s shows its text on the lock screen', async (_, handlers, flag, text) => {
    const { wrapper } = await start(handlers, flag);
    expect(screenOf(wrapper)).toBe('lock');
    const bar = wrapper.find('.auth-start-error');
    expect(bar.find('.w-info-bar__title').text()).toBe('应用启动失败');
    expect(bar.find('.w-info-bar__message').text()).toBe(text);
    expect(bar.text()).toContain('请关闭应用后重新打开。');
    expect(bar.find('.w-info-bar__close').exists()).toBe(false);
    wrapper.unmount();
  });

  it('a lock screen after a sound start shows no failure', async () => {
    const { wrapper } = await start(authState(true));
    expect(wrapper.find('.auth-start-error').exists()).toBe(false);
    wrapper.unmount();
  });

  it('shows the lock screen, without title bar, until the back end has answered', async () => {
    const pending = deferred();
    const { wrapper } = await start({ get_auth_state: () => pending.promise, open_vault: () => null }, '1');
    expect(screenOf(wrapper)).toBe('lock');
    expect(wrapper.findComponent(TitleBar).exists()).toBe(false);
    pending.resolve({ has_password: false });
    await flushPromises();
    expect(screenOf(wrapper)).toBe('shell');
    expect(wrapper.findComponent(TitleBar).exists()).toBe(true);
    wrapper.unmount();
  });

  it('cancels the browser context menu everywhere', async () => {
    const { wrapper } = await start(authState(true));
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    wrapper.unmount();
  });
});

describe('App screens', () => {
  it('the end of the tour records the first launch and opens the shell', async () => {
    const { wrapper, bridge } = await start(authState(false));
    wrapper.findComponent(WelcomeTour).vm.$emit('done');
    await flushPromises();
    expect(window.localStorage.getItem(FIRST_LAUNCH_KEY)).toBe('1');
    expect(bridge.commands()).toEqual(['get_auth_state', 'open_vault', 'open_vault', 'list_items']);
    expect(screenOf(wrapper)).toBe('shell');
    wrapper.unmount();
  });

  it('a rejected open_vault at the end of the tour leaves the lock screen with its text', async () => {
    let opened = 0;
    const { wrapper } = await start({
      get_auth_state: () => ({ has_password: false }),
      open_vault: () => (opened++ === 0 ? null : Promise.reject('数据库打开失败')),
    });
    wrapper.findComponent(WelcomeTour).vm.$emit('done');
    await flushPromises();
    expect(window.localStorage.getItem(FIRST_LAUNCH_KEY)).toBe('1');
    expect(screenOf(wrapper)).toBe('lock');
    expect(wrapper.find('.auth-start-error').text()).toContain('数据库打开失败');
    wrapper.unmount();
  });

  it('unlocking the lock screen opens the shell', async () => {
    const { wrapper } = await start(authState(true));
    wrapper.findComponent(AuthGate).vm.$emit('unlocked');
    await flushPromises();
    expect(screenOf(wrapper)).toBe('shell');
    wrapper.unmount();
  });

  it('gives the navigation view its seven entries in menu order', async () => {
    const { wrapper } = await start(authState(false), '1');
    const nav = wrapper.findComponent(WNavigationView);
    expect(nav.props('menuItems').map((m) => [m.label, m.tag, m.icon.codePointAt(0).toString(16)])).toEqual([
      ['证件材料', 'credential', 'e8f7'],
      ['获奖证书', 'certificate', 'e945'],
      ['经历证明', 'experience', 'e9d5'],
      ['活动照片', 'photo', 'e8b9'],
      ['个人作品集', 'portfolio', 'e7f4'],
      ['设置', 'app-settings', 'e713'],
      ['关于', 'about', 'e946'],
    ]);
    expect(nav.props()).toMatchObject({
      selectedTag: 'credential',
      paneTitle: '',
      isSettingsVisible: false,
      isBackButtonVisible: false,
      isPaneToggleButtonVisible: true,
      paneDisplayMode: 'auto',
      openPaneLength: 320,
      compactPaneLength: 48,
      expandedModeThresholdWidth: 1008,
    });
    wrapper.unmount();
  });
});

describe('App view switching', () => {
  async function shell() {
    const { wrapper } = await start(authState(false), '1');
    const nav = () => wrapper.findComponent(WNavigationView);
    const pick = async (tag) => {
      nav().vm.$emit('update:selectedTag', tag);
      await flushPromises();
    };
    const emitFrom = async (component, event, ...payload) => {
      wrapper.findComponent(component).vm.$emit(event, ...payload);
      await flushPromises();
    };
    const current = () => {
      for (const [name, c] of [['list', ItemList], ['form', ItemForm], ['detail', ItemDetail], ['settings', Settings], ['about', About]]) {
        if (wrapper.findComponent(c).exists()) return name;
      }
      return 'none';
    };
    // Identity of the live component instance: a new one means the old view was discarded.
    const uid = (component) => wrapper.findComponent(component).vm.$.uid;
    return { wrapper, nav, pick, emitFrom, current, uid };
  }

  const item = { id: 5, category: 'photo', title: 'Trip' };

  it('menu tags choose the view and hand the list its category', async () => {
    const s = await shell();
    expect(s.current()).toBe('list');
    const list = s.uid(ItemList);
    await s.pick('photo');
    // The list stays and gets the new category.
    expect(s.uid(ItemList)).toBe(list);
    expect(s.wrapper.findComponent(ItemList).props('category')).toBe('photo');
    expect(s.nav().props('selectedTag')).toBe('photo');
    await s.pick('app-settings');
    expect(s.current()).toBe('settings');
    await s.pick('about');
    expect(s.current()).toBe('about');
    await s.pick('portfolio');
    expect(s.current()).toBe('list');
    expect(s.wrapper.findComponent(ItemList).props('category')).toBe('portfolio');
    s.wrapper.unmount();
  });

  it('adding from the photo list opens a form for a blank photo record', async () => {
    const s = await shell();
    await s.pick('photo');
    await s.emitFrom(ItemList, 'add');
    const form = s.wrapper.findComponent(ItemForm);
    expect(form.props('itemId')).toBeNull();
    expect(form.props('category')).toBe('photo');
    expect(form.props('initial')).toMatchObject({ category: 'photo', title: '', custom_data: '{}' });
    s.wrapper.unmount();
  });

  it('list, detail and form lead to each other with the right record', async () => {
    const s = await shell();
    await s.emitFrom(ItemList, 'view', item);
    expect(s.current()).toBe('detail');
    expect(s.wrapper.findComponent(ItemDetail).props('item')).toEqual(item);
    await s.emitFrom(ItemDetail, 'edit');
    expect(s.current()).toBe('form');
    expect(s.wrapper.findComponent(ItemForm).props()).toMatchObject({ itemId: 5, initial: item });
    await s.emitFrom(ItemForm, 'saved');
    expect(s.current()).toBe('list');
    await s.emitFrom(ItemList, 'edit', item);
    expect(s.wrapper.findComponent(ItemForm).props()).toMatchObject({ itemId: 5, initial: item });
    await s.emitFrom(ItemForm, 'cancel');
    expect(s.current()).toBe('list');
    await s.emitFrom(ItemList, 'view', item);
    await s.emitFrom(ItemDetail, 'back');
    expect(s.current()).toBe('list');
    s.wrapper.unmount();
  });

  it('picking the selected entry keeps an open form; another entry discards it', async () => {
    const s = await shell();
    await s.emitFrom(ItemList, 'edit', item);
    const form = s.uid(ItemForm);
    await s.pick('credential');
    expect(s.current()).toBe('form');
    expect(s.uid(ItemForm)).toBe(form);
    await s.pick('certificate');
    expect(s.current()).toBe('list');
    // Coming back later starts a fresh form with no record.
    await s.emitFrom(ItemList, 'add');
    expect(s.uid(ItemForm)).not.toBe(form);
    expect(s.wrapper.findComponent(ItemForm).props('itemId')).toBeNull();
    s.wrapper.unmount();
  });
});
