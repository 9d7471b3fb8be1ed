// Enter in a single-line box of an editor or a password card presses its accent button; in the record
// form it moves on to the next field and never saves (a person pressing it to go on would find the record
// saved and the form gone). In a multi-line box it starts a new line, and a key still composing text (an
// input method) does nothing.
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
    ['the form\'s first field', form, '.form-row[data-field="title"] input', {}, null, '.form-row[data-field="participants"]'],
    ['a custom number field of the form', form, '.form-row[data-custom-field="k"] input', {}, null, '.file-choose'],
    ['the form\'s multi-line box', form, '.form-row[data-field="description"] textarea', {}, null, '.form-row[data-field="description"]'],
    ['the form\'s first field while an input method composes', form, '.form-row[data-field="title"] input', { isComposing: true }, null, '.form-row[data-field="title"]'],
    ['the field editor\'s name box', editor, '.cfm-name input', {}, 'save_custom_field', null],
    ['the box of the current password', settings, '.regenerate-password input', {}, 'generate_recovery_file', null],
  ])('of %s', async (_, open, box, extra, sent, focusedAfter) => {
    const bridge = await open();
    const before = bridge.commands().length;
    wrapper.find(box).element.focus();
    await enter(wrapper.find(box), extra);
    await flushPromises();
    expect(bridge.commands().slice(before)[0] ?? null).toBe(sent);
    if (focusedAfter) expect(document.activeElement.closest(focusedAfter)).not.toBeNull();
  });
});
