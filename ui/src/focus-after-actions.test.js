// Where the focus goes after an action, so the keyboard goes on from there: the neighbour of what was
// deleted, the thing just saved, the control that opened a popup now closed, the box a notice asks to
// fill or the button that tries again.
import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import App from './App.vue';
import { FIRST_LAUNCH_KEY, emptyItem } from './categories.js';
import ItemDetail from './components/ItemDetail.vue';
import ItemForm from './components/ItemForm.vue';
import ItemList from './components/ItemList.vue';
import CustomFieldManager from './components/CustomFieldManager.vue';
import Settings from './components/Settings.vue';
import WelcomeTour from './components/WelcomeTour.vue';
import { neighbourKey } from './components/focus-after.js';
import { installBridge, removeBridge } from './components/testing/mock-bridge.js';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  removeBridge();
  window.localStorage.clear();
});

const frames = async (n = 8) => {
  for (let i = 0; i < n; i += 1) {
    await flushPromises();
    await new Promise((r) => requestAnimationFrame(() => r()));
  }
};
const focusedIn = (selector) => document.activeElement?.closest(selector) ?? null;

describe('neighbourKey', () => {
  it.each([
    ['the middle one', [1, 2, 3], 2, 3],
    ['the last one', [1, 2, 3], 3, 2],
    ['the only one', [1], 1, null],
    ['one not listed', [1, 2], 9, null],
  ])('of %s', (_, ids, key, next) => {
    expect(neighbourKey(ids.map((id) => ({ id })), key)).toBe(next);
  });
});

describe('focus after an action on a record page', () => {
  const file = (id, name) => ({ id, item_id: 7, file_name: name, mime_type: 'image/png', file_size: 3, is_encrypted: false });

  async function detail(files) {
    let listed = files;
    installBridge({
      list_files: () => listed,
      list_custom_fields: () => [],
      read_file_base64: () => 'data:image/png;base64,AAAA',
      delete_file: ({ fileId }) => {
        listed = listed.filter((f) => f.id !== fileId);
        return null;
      },
    });
    wrapper = mount(ItemDetail, {
      props: { item: { ...emptyItem(), id: 7, title: 'T' } },
      attachTo: document.body,
      global: { stubs: { teleport: true } },
    });
    await flushPromises();
  }

  it.each([
    ['in the middle', [file(1, 'a.png'), file(2, 'b.png'), file(3, 'c.png')], 2, '.file-item[data-file-id="3"]'],
    ['last in the list', [file(1, 'a.png'), file(2, 'b.png')], 2, '.file-item[data-file-id="1"]'],
    ['the only one', [file(1, 'a.png')], 1, '.file-add'],
  ])('gives the neighbour the focus after deleting an attachment %s', async (_, files, id, expected) => {
    await detail(files);
    await wrapper.find(`.file-item[data-file-id="${id}"] .file-delete`).trigger('click');
    await flushPromises();
    await wrapper.find('.w-content-dialog__primary').trigger('click');
    await frames(3);
    expect(focusedIn(expected)).not.toBeNull();
    if (expected !== '.file-add') expect(document.activeElement.classList).toContain('file-preview');
  });

  it('gives the focus back to the 预览 that opened the preview, when Escape closes it', async () => {
    await detail([file(1, 'a.png'), file(2, 'b.png')]);
    // A mouse press gives a button no focus in WebKit: the focus is wherever it was (here 返回, the page's
    // first control).
    wrapper.find('.detail-back').element.focus();
    await wrapper.find('.file-item[data-file-id="2"] .file-preview').trigger('click');
    await flushPromises();
    expect(wrapper.find('.preview-mask').exists()).toBe(true);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await frames(2);
    expect(wrapper.find('.preview-mask').exists()).toBe(false);
    expect(focusedIn('.file-item[data-file-id="2"]')).not.toBeNull();
    expect(document.activeElement.classList).toContain('file-preview');
  });
});

describe('focus after saving', () => {
  it('is on the saved record\'s card when the list shows again', async () => {
    window.localStorage.setItem(FIRST_LAUNCH_KEY, '1');
    const saved = { ...emptyItem(), id: 42, title: '新记录', updated_at: '2024-05-01 09:30:15' };
    installBridge({
      get_auth_state: () => ({ has_password: false }),
      open_vault: () => null,
      list_items: () => [{ ...saved, id: 1, title: '旧记录' }, saved],
      list_custom_fields: () => [],
      create_item: () => ({ id: 42 }),
    });
    wrapper = mount(App, { attachTo: document.body });
    await flushPromises();
    wrapper.findComponent(ItemList).vm.$emit('add');
    await flushPromises();
    await wrapper.find('.form-row[data-field="title"] input').setValue('新记录');
    await wrapper.findComponent(ItemForm).find('.form-save').trigger('click');
    await frames();
    expect(wrapper.findComponent(ItemList).exists()).toBe(true);
    expect(document.activeElement.querySelector?.('.card-title')?.textContent).toBe('新记录');
  });

  it.each([
    ['a new custom field', null, '名称_'],
    ['an edited one', 'f_b', 'f_b'],
  ])('is on the entry of %s once the list of fields is loaded again', async (_, edited, key) => {
    let defs = [
      { id: 1, category: 'credential', field_key: 'f_a', label: 'A', field_type: 'text' },
      { id: 2, category: 'credential', field_key: 'f_b', label: 'B', field_type: 'text' },
    ];
    installBridge({
      list_custom_fields: () => defs,
      save_custom_field: ({ def }) => {
        if (!def.id) defs = [...defs, { ...def, id: 3 }];
        return null;
      },
    });
    wrapper = mount(CustomFieldManager, { attachTo: document.body });
    await flushPromises();
    if (edited) await wrapper.find(`.cfm-item[data-field-key="${edited}"] .cfm-edit`).trigger('click');
    else await wrapper.find('.cfm-add').trigger('click');
    await wrapper.find('.cfm-name input').setValue('名称');
    await wrapper.find('.cfm-save').trigger('click');
    await frames(3);
    // A new field's key is its name and the time.
    expect(focusedIn(`.cfm-item[data-field-key^="${key}"]`)).not.toBeNull();
    expect(document.activeElement.classList).toContain('cfm-edit');
  });

  it('is on the neighbour of a deleted custom field', async () => {
    let defs = ['f_a', 'f_b', 'f_c'].map((k, i) => ({ id: i + 1, category: 'credential', field_key: k, label: k, field_type: 'text' }));
    installBridge({
      list_custom_fields: () => defs,
      delete_custom_field: ({ fieldKey }) => {
        defs = defs.filter((d) => d.field_key !== fieldKey);
        return null;
      },
    });
    wrapper = mount(CustomFieldManager, { attachTo: document.body });
    await flushPromises();
    await wrapper.find('.cfm-item[data-field-key="f_b"] .cfm-delete').trigger('click');
    await flushPromises();
    await wrapper.find('.w-content-dialog__primary').trigger('click');
    await frames(3);
    expect(focusedIn('.cfm-item[data-field-key="f_c"]')).not.toBeNull();
  });
});

describe('focus after a notice or an editor closes', () => {
  const until = async (check, what) => {
    for (let i = 0; i < 500 && !check(); i += 1) {
      await frames(1);
      await new Promise((r) => setTimeout(r, 10));
    }
    expect(Boolean(check()), what).toBe(true);
  };
  const undone = { set_password: () => 'RECOVERY', save_recovery_file: () => Promise.reject('已取消保存'), remove_password: () => null };

  async function tourUndone() {
    installBridge(undone);
    wrapper = mount(WelcomeTour, { attachTo: document.body });
    for (let step = 0; step < 2; step += 1) {
      await wrapper.find('.tour-next').trigger('click');
      await until(() => wrapper.find(`.tour-step[data-step="${step + 1}"]`).exists(), `step ${step + 1}`);
    }
    for (const box of wrapper.findAll('input')) await box.setValue('secret1');
    await wrapper.find('.tour-set-password').trigger('click');
  }

  async function settingsUndone() {
    installBridge({ get_auth_state: () => ({ has_password: false }), list_custom_fields: () => [], ...undone });
    wrapper = mount(Settings, { attachTo: document.body });
    await flushPromises();
    await wrapper.find('.set-new input').setValue('secret1');
    await wrapper.find('.set-confirm input').setValue('secret1');
    await wrapper.find('.set-submit').trigger('click');
  }

  async function formWithoutName() {
    installBridge({ list_custom_fields: () => [] });
    wrapper = mount(ItemForm, { props: { category: 'credential', itemId: null, initial: emptyItem() }, attachTo: document.body });
    await flushPromises();
    wrapper.find('.form-save').element.focus();
    await wrapper.find('.form-save').trigger('click');
  }

  async function fieldEditorCancelled() {
    const defs = ['f_a', 'f_b', 'f_c'].map((k, i) => ({ id: i + 1, category: 'credential', field_key: k, label: k, field_type: 'text' }));
    installBridge({ list_custom_fields: () => defs });
    wrapper = mount(CustomFieldManager, { attachTo: document.body });
    await flushPromises();
    await wrapper.find('.cfm-item[data-field-key="f_b"] .cfm-edit').trigger('click');
    await flushPromises();
    await wrapper.find('.cfm-cancel').trigger('click');
  }

  it.each([
    ['"已取消保存恢复文件…" in the tour: on 设置密码, to try again', tourUndone, true, '.tour-set-password'],
    ['"已取消保存恢复文件…" in 设置: on 设置密码, to try again', settingsUndone, true, '.set-submit'],
    ['"请填写名称": in the empty name box', formWithoutName, true, '.form-row[data-field="title"] input'],
    ['取消 in the field editor: on the entry that was edited', fieldEditorCancelled, false, '.cfm-item[data-field-key="f_b"] .cfm-edit'],
  ])('%s', async (_, open, notice, expected) => {
    await open();
    if (notice) {
      await until(() => document.querySelector('dialog[open]'), 'the notice');
      // The pressed button was disabled while its command ran, and WebKit took the focus from it.
      document.activeElement?.blur();
      await wrapper.find('dialog[open] .w-content-dialog__close').trigger('click');
    }
    await frames(3);
    expect(document.activeElement).toBe(document.querySelector(expected));
  });
});
