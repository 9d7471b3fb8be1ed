// Where the caret is when a screen opens: the lock screen's password box, a record form's first field,
// the custom-field editor's name box.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import AuthGate from './components/AuthGate.vue';
import ItemForm from './components/ItemForm.vue';
import CustomFieldManager from './components/CustomFieldManager.vue';
import { emptyItem } from './categories.js';
import { installBridge, removeBridge } from './components/testing/mock-bridge.js';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  removeBridge();
  vi.restoreAllMocks();
});

describe('initial focus', () => {
  it('waits in the password box of the lock screen', async () => {
    installBridge();
    wrapper = mount(AuthGate, { attachTo: document.body });
    await flushPromises();
    expect(document.activeElement).toBe(wrapper.find('.auth-password input').element);
  });

  it.each([
    ['credential', 'new', null],
    ['photo', 'new', null],
    ['experience', 'edited', 7],
  ])('is on the first field of a %s form (%s record)', async (category, _, itemId) => {
    installBridge({ list_custom_fields: () => [] });
    wrapper = mount(ItemForm, {
      props: { category, itemId, initial: { ...emptyItem(), category, title: 'x' } },
      attachTo: document.body,
    });
    await flushPromises();
    const first = wrapper.find('.form-row[data-field="title"] input').element;
    expect(document.activeElement).toBe(first);
  });

  it('is on the name box of the custom-field editor, brought into view', async () => {
    installBridge({ list_custom_fields: () => [] });
    const seen = vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(() => {});
    wrapper = mount(CustomFieldManager, { attachTo: document.body });
    await flushPromises();
    await wrapper.find('.cfm-add').trigger('click');
    await flushPromises();
    expect(document.activeElement).toBe(wrapper.find('.cfm-name input').element);
    expect(seen.mock.contexts.map((el) => el.className)).toContain('cfm-form');
  });
});
