// Enter in a single-line box of a form or an editor presses its accent button; in a multi-line box it
// starts a new line, and a key still composing text (an input method) presses nothing.
import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import ItemForm from './components/ItemForm.vue';
import CustomFieldManager from './components/CustomFieldManager.vue';
import Settings from './components/Settings.vue';
import { emptyItem } from './categories.js';
import { installBridge, removeBridge } from './components/testing/mock-bridge.js';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  removeBridge();
});

const enter = (el, extra = {}) => el.trigger('keydown', { key: 'Enter', ...extra });

async function form() {
  const bridge = installBridge({
    list_custom_fields: () => [{ id: 1, category: 'portfolio', field_key: 'k', label: '编号', field_type: 'number' }],
    create_item: () => ({ id: 9 }),
  });
  wrapper = mount(ItemForm, { props: { category: 'portfolio', itemId: null, initial: { ...emptyItem(), category: 'portfolio', title: 'T' } }, attachTo: document.body });
  await flushPromises();
  return bridge;
}

async function editor() {
  const bridge = installBridge({ list_custom_fields: () => [], save_custom_field: () => null });
  wrapper = mount(CustomFieldManager, { attachTo: document.body });
  await flushPromises();
  await wrapper.find('.cfm-add').trigger('click');
  await wrapper.find('.cfm-name input').setValue('学号');
  return bridge;
}

async function settings() {
  const bridge = installBridge({ get_auth_state: () => ({ has_password: true }), generate_recovery_file: () => 'R', save_recovery_file: () => '/tmp/r.key' });
  wrapper = mount(Settings, { attachTo: document.body });
  await flushPromises();
  await wrapper.find('.regenerate-password input').setValue('secret1');
  return bridge;
}

describe('Enter in a single-line box', () => {
  it.each([
    ['the form\'s first field', form, '.form-row[data-field="title"] input', {}, 'create_item'],
    ['a custom number field of the form', form, '.form-row[data-custom-field="k"] input', {}, 'create_item'],
    ['the form\'s multi-line box', form, '.form-row[data-field="description"] textarea', {}, null],
    ['the form\'s first field while an input method composes', form, '.form-row[data-field="title"] input', { isComposing: true }, null],
    ['the field editor\'s name box', editor, '.cfm-name input', {}, 'save_custom_field'],
    ['the box of the current password', settings, '.regenerate-password input', {}, 'generate_recovery_file'],
  ])('of %s', async (_, open, box, extra, sent) => {
    const bridge = await open();
    const before = bridge.commands().length;
    await enter(wrapper.find(box), extra);
    await flushPromises();
    expect(bridge.commands().slice(before)[0] ?? null).toBe(sent);
  });
});
