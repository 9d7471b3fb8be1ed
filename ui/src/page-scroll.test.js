// One scroll area serves every view: a new view starts at its top, and 返回 from a record puts the list
// back where the user left it.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import App from './App.vue';
import { FIRST_LAUNCH_KEY } from './categories.js';
import { WNavigationView } from './kit/index.js';
import ItemList from './components/ItemList.vue';
import ItemDetail from './components/ItemDetail.vue';
import ItemForm from './components/ItemForm.vue';
import { installBridge, removeBridge } from './components/testing/mock-bridge.js';

const record = { id: 5, category: 'credential', title: 'A', custom_data: '{}', updated_at: '2024-05-01 09:30:15' };

let wrapper;
beforeEach(() => window.localStorage.setItem(FIRST_LAUNCH_KEY, '1'));
afterEach(() => {
  wrapper?.unmount();
  removeBridge();
  window.localStorage.clear();
});

async function shell() {
  installBridge({
    get_auth_state: () => ({ has_password: false }),
    open_vault: () => null,
    list_items: () => [{ ...record, id: 4, title: 'B' }, record],
    list_files: () => [],
    list_custom_fields: () => [],
  });
  wrapper = mount(App, { attachTo: document.body });
  await flushPromises();
  const area = () => wrapper.find('.page-scroll').element;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const emitFrom = async (component, event, ...args) => {
    wrapper.findComponent(component).vm.$emit(event, ...args);
    await flushPromises();
    await frame();
  };
  return { area, emitFrom };
}

describe('page scroll', () => {
  it('opens a record at the top and brings the list back to where it was on 返回', async () => {
    const { area, emitFrom } = await shell();
    area().scrollTop = 480;
    await emitFrom(ItemList, 'view', record);
    expect(wrapper.findComponent(ItemDetail).exists()).toBe(true);
    expect(area().scrollTop).toBe(0);
    area().scrollTop = 120;
    await emitFrom(ItemDetail, 'back');
    // The list is put back over a few frames, once its rows are built and measured.
    for (let i = 0; i < 6; i += 1) await new Promise((r) => requestAnimationFrame(() => r()));
    expect(wrapper.findComponent(ItemList).exists()).toBe(true);
    expect(area().scrollTop).toBe(480);
    // The record the user came back from has the focus, so the keyboard goes on from there.
    expect(document.activeElement.classList.contains('card')).toBe(true);
    expect(document.activeElement.querySelector('.card-title').textContent).toBe('A');
  });

  it.each([
    ['a form', async ({ emitFrom }) => emitFrom(ItemList, 'add'), ItemForm],
    ['another category', async () => {
      wrapper.findComponent(WNavigationView).vm.$emit('update:selectedTag', 'photo');
      await flushPromises();
    }, ItemList],
  ])('starts %s at the top', async (_, go, component) => {
    const page = await shell();
    page.area().scrollTop = 480;
    await go(page);
    expect(wrapper.findComponent(component).exists()).toBe(true);
    expect(page.area().scrollTop).toBe(0);
  });

  it('starts the list at the top when coming back from a form, not at an older place', async () => {
    const { area, emitFrom } = await shell();
    area().scrollTop = 480;
    await emitFrom(ItemList, 'view', record);
    await emitFrom(ItemDetail, 'edit');
    await emitFrom(ItemForm, 'cancel');
    expect(area().scrollTop).toBe(0);
  });
});
