import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import CustomFieldManager from './CustomFieldManager.vue';
import { WContentDialog } from '../kit/index.js';
import { deferred, installBridge, reject, removeBridge } from './testing/mock-bridge.js';

const NOW = 1700000000123;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
  removeBridge();
});

const def = (id, label, fieldType, extra = {}) => ({
  id,
  category: 'credential',
  field_key: `key_${id}`,
  label,
  field_type: fieldType,
  ...extra,
});

// Definitions per category key, answered by list_custom_fields.
function bridgeWith(byCategory, handlers = {}) {
  return installBridge({
    list_custom_fields: ({ category }) => byCategory[category] ?? [],
    ...handlers,
  });
}

async function mountManager() {
  const wrapper = mount(CustomFieldManager, { attachTo: document.body });
  await flushPromises();
  const combo = (cls) => wrapper.find(`.${cls}`);
  const pick = async (cls, label) => {
    await combo(cls).trigger('click');
    const option = combo(cls)
      .findAll('[role="option"]')
      .find((o) => o.text() === label);
    await option.trigger('click');
    await flushPromises();
  };
  const click = async (selector) => {
    await wrapper.find(selector).trigger('click');
    await flushPromises();
  };
  const dialog = (title) => wrapper.findAllComponents(WContentDialog).find((d) => d.props('title') === title);
  const rows = (title) =>
    dialog(title)
      .findAll('.message-line')
      .map((r) => r.text());
  const items = () =>
    wrapper.findAll('.cfm-item').map((item) => ({
      label: item.find('.cfm-item-label').text(),
      type: item.find('.cfm-item-type').text(),
      opts: item.find('.cfm-item-opts').exists() ? item.find('.cfm-item-opts').text() : null,
    }));
  const description = () => wrapper.find('.cfm-list-card .w-settings-card__description').text();
  return { wrapper, combo, pick, click, dialog, rows, items, description };
}

describe('CustomFieldManager list', () => {
  it('lists the first category at start, with type labels, raw unknown types and option lines', async () => {
    const bridge = bridgeWith({
      credential: [
        def(1, '学历', 'select', { options: ['本科', '硕士', '博士'] }),
        def(2, '编号', 'text'),
        def(3, '评分', 'rating'),
        def(4, '空选项', 'select', { options: [] }),
      ],
    });
    const m = await mountManager();
    expect(bridge.argsOf('list_custom_fields')).toEqual([{ category: 'credential' }]);
    expect(m.combo('cfm-category').find('.w-combo-box__text').text()).toBe('证件材料');
    expect(m.description()).toBe('当前分类共 4 个自定义字段');
    expect(m.items()).toEqual([
      { label: '学历', type: '下拉选项', opts: '选项：本科、硕士、博士' },
      { label: '编号', type: '文本', opts: null },
      { label: '评分', type: 'rating', opts: null },
      { label: '空选项', type: '下拉选项', opts: null },
    ]);
    m.wrapper.unmount();
  });

  it('shows the empty text for no fields and also for a refused list', async () => {
    bridgeWith({}, { list_custom_fields: reject('应用未解锁') });
    const m = await mountManager();
    expect(m.description()).toBe('暂无字段');
    expect(m.wrapper.find('.cfm-empty').text()).toBe('当前分类没有自定义字段，点击上方按钮添加');
    expect(m.dialog('提示').props('open')).toBe(false);
    m.wrapper.unmount();
  });

  it('shows 加载中 while loading and keeps counting the fields loaded before', async () => {
    const pending = deferred();
    bridgeWith({ credential: [def(1, 'A', 'text')] });
    const m = await mountManager();
    window.__ZANDELL__.invoke.mockImplementationOnce(() => pending.promise);
    await m.pick('cfm-category', '获奖证书');
    expect(m.wrapper.find('.cfm-loading').text()).toBe('加载中…');
    expect(m.description()).toBe('当前分类共 1 个自定义字段');
    pending.resolve([]);
    await flushPromises();
    expect(m.description()).toBe('暂无字段');
    m.wrapper.unmount();
  });

  it('keeps only the newest answer after a quick switch of categories', async () => {
    const slow = deferred();
    const bridge = bridgeWith({ experience: [def(9, '经历字段', 'text')] });
    const m = await mountManager();
    window.__ZANDELL__.invoke.mockImplementationOnce(() => slow.promise);
    await m.pick('cfm-category', '获奖证书');
    await m.pick('cfm-category', '经历证明');
    slow.resolve([def(8, '证书字段', 'text')]);
    await flushPromises();
    expect(bridge.argsOf('list_custom_fields').at(-1)).toEqual({ category: 'experience' });
    expect(m.items().map((i) => i.label)).toEqual(['经历字段']);
    m.wrapper.unmount();
  });
});

describe('CustomFieldManager editor', () => {
  it('saves a new select field with a generated key and trimmed options, then reloads', async () => {
    const bridge = bridgeWith({}, { save_custom_field: () => null });
    const m = await mountManager();
    await m.pick('cfm-category', '获奖证书');
    await m.click('.cfm-add');
    expect(m.wrapper.find('.cfm-form-title').text()).toBe('新建字段');
    expect(m.wrapper.find('.cfm-list-card').exists()).toBe(false);
    expect(m.wrapper.find('.cfm-add').exists()).toBe(false);
    await m.wrapper.find('.cfm-name input').setValue('\u3000Student ID ');
    expect(m.wrapper.find('.cfm-options').exists()).toBe(false);
    await m.pick('cfm-type', '下拉选项');
    await m.wrapper.find('.cfm-options textarea').setValue('  A \n\nB');
    await m.click('.cfm-save');
    expect(bridge.argsOf('save_custom_field')).toEqual([
      {
        def: {
          category: 'certificate',
          field_key: `student_id_${NOW}`,
          label: 'Student ID',
          field_type: 'select',
          options: ['A', 'B'],
        },
      },
    ]);
    expect(m.wrapper.find('.cfm-form').exists()).toBe(false);
    expect(bridge.commands().filter((c) => c === 'list_custom_fields')).toHaveLength(3);
    m.wrapper.unmount();
  });

  it.each([
    ['an empty name', '  ', null, '', '请输入字段名称'],
    ['a select with blank lines only', 'X', '下拉选项', '\n \n', '下拉选项至少需要一个选项'],
  ])('refuses %s without saving', async (_, name, type, options, message) => {
    const bridge = bridgeWith({});
    const m = await mountManager();
    await m.click('.cfm-add');
    await m.wrapper.find('.cfm-name input').setValue(name);
    if (type) {
      await m.pick('cfm-type', type);
      await m.wrapper.find('.cfm-options textarea').setValue(options);
    }
    await m.click('.cfm-save');
    expect(bridge.commands()).not.toContain('save_custom_field');
    expect(m.rows('提示')).toEqual([message]);
    expect(m.wrapper.find('.cfm-form').exists()).toBe(true);
    m.wrapper.unmount();
  });

  it('brings the editor into view when it opens and when a drop-down list adds its options box', async () => {
    bridgeWith({});
    const scrolled = [];
    HTMLElement.prototype.scrollIntoView = function (options) {
      scrolled.push([this.className, options]);
    };
    try {
      const m = await mountManager();
      await m.click('.cfm-add');
      expect(scrolled).toEqual([['cfm-form', { block: 'nearest' }]]);
      await m.pick('cfm-type', '下拉选项');
      expect(m.wrapper.find('.cfm-options').exists()).toBe(true);
      expect(scrolled).toHaveLength(2);
      expect(scrolled[1]).toEqual(['cfm-form', { block: 'nearest' }]);
      m.wrapper.unmount();
    } finally {
      delete HTMLElement.prototype.scrollIntoView;
    }
  });

  it('edits a select field into text: same id and key, new label, no options', async () => {
    const bridge = bridgeWith(
      { credential: [def(5, '学历', 'select', { options: ['本科', '硕士'] })] },
      { save_custom_field: () => null },
    );
    const m = await mountManager();
    await m.click('.cfm-edit');
    expect(m.wrapper.find('.cfm-form-title').text()).toBe('编辑字段');
    expect(m.wrapper.find('.cfm-name input').element.value).toBe('学历');
    expect(m.combo('cfm-type').find('.w-combo-box__text').text()).toBe('下拉选项');
    expect(m.wrapper.find('.cfm-options textarea').element.value).toBe('本科\n硕士');
    await m.wrapper.find('.cfm-name input').setValue('最高学历');
    await m.pick('cfm-type', '文本');
    // The options box hides but keeps its text.
    expect(m.wrapper.find('.cfm-options').exists()).toBe(false);
    await m.pick('cfm-type', '下拉选项');
    expect(m.wrapper.find('.cfm-options textarea').element.value).toBe('本科\n硕士');
    await m.pick('cfm-type', '文本');
    await m.click('.cfm-save');
    expect(bridge.argsOf('save_custom_field')).toEqual([
      { def: { id: 5, category: 'credential', field_key: 'key_5', label: '最高学历', field_type: 'text' } },
    ]);
    m.wrapper.unmount();
  });

  it('opens a field of an unknown type as 文本', async () => {
    bridgeWith({ credential: [def(3, '评分', 'rating')] });
    const m = await mountManager();
    await m.click('.cfm-edit');
    expect(m.combo('cfm-type').find('.w-combo-box__text').text()).toBe('文本');
    m.wrapper.unmount();
  });

  it('keeps the editor and its input when saving is refused', async () => {
    const pending = deferred();
    bridgeWith({}, { save_custom_field: () => pending.promise });
    const m = await mountManager();
    await m.click('.cfm-add');
    await m.wrapper.find('.cfm-name input').setValue('学号');
    await m.click('.cfm-save');
    expect(m.wrapper.find('.cfm-save').text()).toBe('保存中…');
    expect(m.wrapper.find('.cfm-save').attributes('disabled')).toBeDefined();
    pending.reject('保存字段失败: UNIQUE constraint failed');
    await flushPromises();
    expect(m.rows('提示')).toEqual(['保存字段失败: UNIQUE constraint failed']);
    expect(m.wrapper.find('.cfm-name input').element.value).toBe('学号');
    expect(m.wrapper.find('.cfm-save').text()).toBe('保存');
    m.wrapper.unmount();
  });

  it('closes the editor without saving when the category changes, and cancel resets it', async () => {
    const bridge = bridgeWith({ portfolio: [def(7, '仓库地址', 'text')] });
    const m = await mountManager();
    await m.click('.cfm-add');
    await m.wrapper.find('.cfm-name input').setValue('草稿');
    await m.pick('cfm-category', '个人作品集');
    expect(m.wrapper.find('.cfm-form').exists()).toBe(false);
    expect(m.items().map((i) => i.label)).toEqual(['仓库地址']);
    expect(bridge.commands()).not.toContain('save_custom_field');

    await m.click('.cfm-edit');
    await m.click('.cfm-cancel');
    await m.click('.cfm-add');
    expect(m.wrapper.find('.cfm-form-title').text()).toBe('新建字段');
    expect(m.wrapper.find('.cfm-name input').element.value).toBe('');
    expect(m.combo('cfm-type').find('.w-combo-box__text').text()).toBe('文本');
    m.wrapper.unmount();
  });
});

describe('CustomFieldManager delete', () => {
  it('asks first, then deletes with the category key and field key and reloads', async () => {
    const bridge = bridgeWith({ certificate: [def(4, '证书编号', 'text', { field_key: 'zsbh_1' })] }, { delete_custom_field: () => null });
    const m = await mountManager();
    await m.pick('cfm-category', '获奖证书');
    await m.click('.cfm-delete');
    const confirm = m.dialog('删除字段');
    expect(confirm.props('open')).toBe(true);
    expect(confirm.props('defaultButton')).toBe('close');
    expect(m.rows('删除字段')).toEqual(['确定删除字段「证书编号」？', '', '该操作将同时清除所有条目中该字段的数据，且不可撤销。']);
    const loadsBefore = bridge.argsOf('list_custom_fields').length;
    await confirm.find('.w-content-dialog__primary').trigger('click');
    await flushPromises();
    expect(m.dialog('删除字段').props('open')).toBe(false);
    expect(bridge.argsOf('delete_custom_field')).toEqual([{ id: 4, category: 'certificate', fieldKey: 'zsbh_1' }]);
    expect(bridge.argsOf('list_custom_fields')).toHaveLength(loadsBefore + 1);
    m.wrapper.unmount();
  });

  it.each([
    ['cancel sends nothing', '.w-content-dialog__close', null],
    ['a refused delete shows nothing and does not reload', '.w-content-dialog__primary', reject('删除字段失败')],
  ])('%s', async (_, button, deleteHandler) => {
    const handlers = deleteHandler ? { delete_custom_field: deleteHandler } : {};
    const bridge = bridgeWith({ credential: [def(1, 'A', 'text')] }, handlers);
    const m = await mountManager();
    await m.click('.cfm-delete');
    await m.dialog('删除字段').find(button).trigger('click');
    await flushPromises();
    expect(m.dialog('删除字段').props('open')).toBe(false);
    expect(bridge.argsOf('delete_custom_field')).toHaveLength(deleteHandler ? 1 : 0);
    expect(bridge.argsOf('list_custom_fields')).toHaveLength(1);
    expect(m.dialog('提示').props('open')).toBe(false);
    expect(m.items().map((i) => i.label)).toEqual(['A']);
    m.wrapper.unmount();
  });
});
