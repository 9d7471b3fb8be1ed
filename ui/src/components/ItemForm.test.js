import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import ItemForm from './ItemForm.vue';
import { WComboBox, WContentDialog, WTextBox } from '../kit/index.js';
import { emptyItem } from '../categories.js';
import { deferred, installBridge, reject, removeBridge } from './testing/mock-bridge.js';
import { choose, slowFile } from './testing/chosen-files.js';

afterEach(removeBridge);

const STORED = {
  ...emptyItem(),
  id: 9,
  category: 'credential',
  title: '身份证',
  subtitle: '护照',
  holder: '张三',
  custom_data: '{"orphan_1":"keep","no_2":"A-1"}',
  created_at: '2024-01-01 08:00:00',
  updated_at: '2024-01-01 08:00:00',
};

const DEFS = [
  { id: 1, category: 'credential', field_key: 'no_2', label: '证件号', field_type: 'text', options: null },
  { id: 2, category: 'credential', field_key: 'until_3', label: '有效期', field_type: 'date', options: null },
  { id: 3, category: 'credential', field_key: 'kind_4', label: '等级', field_type: 'select', options: ['甲', '乙'] },
];

async function mountForm(props, handlers) {
  const bridge = installBridge({ list_custom_fields: () => DEFS, ...handlers });
  const wrapper = mount(ItemForm, { props, attachTo: document.body });
  await flushPromises();
  const labels = () => wrapper.findAll('.form-label').map((l) => l.text());
  const row = (key) => wrapper.find(`[data-field="${key}"]`);
  const custom = (key) => wrapper.find(`[data-custom-field="${key}"]`);
  const save = async () => {
    await wrapper.find('.form-save').trigger('click');
    await flushPromises();
  };
  const notice = () => wrapper.findComponent(WContentDialog);
  return { bridge, wrapper, labels, row, custom, save, notice };
}

const newRecord = (category) => ({ category, itemId: null, initial: { ...emptyItem(), category } });

describe('ItemForm layout', () => {
  it('lays out a new photo record: two fields, the attachments row, title 新增', async () => {
    const form = await mountForm(newRecord('photo'), { list_custom_fields: () => [] });
    expect(form.bridge.argsOf('list_custom_fields')).toEqual([{ category: 'photo' }]);
    expect(form.wrapper.find('.page-title').text()).toBe('新增 · 活动照片');
    expect(form.labels()).toEqual(['活动 / 相册名称 *', '说明', '附件文件']);
    expect(form.wrapper.find('.form-section-title').exists()).toBe(false);
    expect(form.row('title').findComponent(WTextBox).props('placeholder')).toBe('如：某某活动合影');
    expect(form.row('description').findComponent(WTextBox).props()).toMatchObject({ multiline: true, placeholder: '' });
    expect(form.wrapper.find('.file-hint').text()).toBe('支持图片、PDF、Word、Excel 等');
    const input = form.wrapper.find('.file-input');
    expect(input.attributes('multiple')).toBeDefined();
    expect(input.attributes('accept')).toBeUndefined();
    form.wrapper.unmount();
  });

  it('gives each custom field its control, without a star', async () => {
    const form = await mountForm({ category: 'credential', itemId: 9, initial: STORED });
    expect(form.wrapper.find('.page-title').text()).toBe('编辑 · 证件材料');
    expect(form.wrapper.find('.form-section-title').text()).toBe('自定义字段');
    expect(form.labels()).toEqual([
      '证件名称 *',
      '证件类型',
      '持有人',
      '备注',
      '证件号',
      '有效期',
      '等级',
      '附件文件',
    ]);
    expect(form.row('subtitle').findComponent(WComboBox).props()).toMatchObject({
      placeholder: '请选择',
      options: ['身份证', '学生证', '成绩单', '毕业证', '学位证', '其他'],
      modelValue: '护照',
    });
    expect(form.custom('no_2').findComponent(WTextBox).props()).toMatchObject({ modelValue: 'A-1', placeholder: '' });
    expect(form.custom('until_3').findComponent(WTextBox).props()).toMatchObject({ placeholder: '如：2024-01-01' });
    expect(form.custom('kind_4').findComponent(WComboBox).props('options')).toEqual(['甲', '乙']);
    form.wrapper.unmount();
  });

  it('shows 保存中… and ignores presses while saving', async () => {
    const pending = deferred();
    const form = await mountForm(newRecord('photo'), { create_item: () => pending.promise });
    await form.row('title').find('input').setValue('合影');
    await form.wrapper.find('.form-save').trigger('click');
    expect(form.wrapper.find('.form-save').text()).toBe('保存中…');
    expect(form.wrapper.find('.form-save').attributes('disabled')).toBeDefined();
    await form.wrapper.find('.form-save').trigger('click');
    expect(form.bridge.argsOf('create_item')).toHaveLength(1);
    pending.resolve({ id: 3 });
    await flushPromises();
    expect(form.wrapper.emitted('saved')).toHaveLength(1);
    expect(form.wrapper.find('.form-save').text()).toBe('保存');
    form.wrapper.unmount();
  });

  it('emits cancel without sending anything', async () => {
    const form = await mountForm(newRecord('photo'));
    await form.wrapper.find('.form-cancel').trigger('click');
    expect(form.wrapper.emitted('cancel')).toHaveLength(1);
    expect(form.bridge.commands()).toEqual(['list_custom_fields']);
    form.wrapper.unmount();
  });
});

describe('ItemForm save', () => {
  it.each([[''], ['   '], ['\u3000\n\t']])('refuses the blank name %j with 请填写名称', async (title) => {
    const form = await mountForm(newRecord('photo'));
    await form.row('title').find('input').setValue(title);
    await form.save();
    expect(form.notice().props()).toMatchObject({
      open: true,
      title: '提示',
      closeButtonText: '确定',
      defaultButton: 'close',
    });
    expect(form.notice().text()).toContain('请填写名称');
    expect(form.bridge.commands()).toEqual(['list_custom_fields']);
    expect(form.wrapper.emitted('saved')).toBeUndefined();
    form.notice().vm.$emit('update:open', false);
    await flushPromises();
    expect(form.notice().props('open')).toBe(false);
    form.wrapper.unmount();
  });

  it('updates a record with its values as typed and the custom values of the record plus the definitions', async () => {
    const form = await mountForm({ category: 'credential', itemId: 9, initial: STORED }, { update_item: () => null });
    await form.row('title').find('input').setValue('  新身份证 ');
    await form.custom('until_3').find('input').setValue('2030-01');
    await form.save();
    expect(form.bridge.argsOf('update_item')).toEqual([
      {
        id: 9,
        input: {
          category: 'credential',
          title: '  新身份证 ',
          // Not among the options, never picked: sent back as it was.
          subtitle: '护照',
          issuer: '',
          level: '',
          holder: '张三',
          participants: '',
          period_start: '',
          period_end: '',
          description: '',
          custom_data: '{"orphan_1":"keep","no_2":"A-1","until_3":"2030-01","kind_4":""}',
        },
      },
    ]);
    expect(form.wrapper.emitted('saved')).toHaveLength(1);
    form.wrapper.unmount();
  });

  it('sends the custom values of the record unchanged when the definitions cannot be listed', async () => {
    const form = await mountForm(
      { category: 'credential', itemId: 9, initial: STORED },
      { list_custom_fields: reject('应用未解锁'), update_item: () => null },
    );
    expect(form.wrapper.find('.form-section-title').exists()).toBe(false);
    await form.save();
    expect(form.bridge.argsOf('update_item')[0].input.custom_data).toBe('{"orphan_1":"keep","no_2":"A-1"}');
    form.wrapper.unmount();
  });

  it('creates the record, then uploads the waiting files one after the other with the new id', async () => {
    const calls = [];
    const adds = [];
    const form = await mountForm(newRecord('photo'), {
      list_custom_fields: () => [],
      create_item: () => {
        calls.push('create');
        return { id: 41 };
      },
      add_file: (args) => {
        calls.push(args.fileName);
        const call = deferred();
        adds.push(call);
        return call.promise;
      },
    });
    await form.row('title').find('input').setValue('合影');
    const files = [slowFile('a.png', [1]), slowFile('b.png', [2]), slowFile('c.png', [3])];
    const written = await choose(form.wrapper.find('.file-input'), files);
    expect(written).toEqual(['']);
    files[1].finish();
    files[0].finish();
    files[2].finish();
    await flushPromises();
    // Waiting in the order their reading ended; "移除" takes one out.
    expect(form.wrapper.findAll('.pending-name').map((n) => n.text())).toEqual(['b.png', 'a.png', 'c.png']);
    await form.wrapper.findAll('.pending-remove')[2].trigger('click');
    expect(form.wrapper.findAll('.pending-name').map((n) => n.text())).toEqual(['b.png', 'a.png']);

    await form.save();
    expect(calls).toEqual(['create', 'b.png']);
    adds[0].resolve({});
    await flushPromises();
    expect(calls).toEqual(['create', 'b.png', 'a.png']);
    expect(form.wrapper.emitted('saved')).toBeUndefined();
    adds[1].resolve({});
    await flushPromises();
    expect(form.bridge.argsOf('add_file')).toEqual([
      { itemId: 41, fileName: 'b.png', bytes: new Uint8Array([2]) },
      { itemId: 41, fileName: 'a.png', bytes: new Uint8Array([1]) },
    ]);
    expect(form.wrapper.emitted('saved')).toHaveLength(1);
    expect(form.wrapper.find('.pending-list').exists()).toBe(false);
    form.wrapper.unmount();
  });

  it('takes a file whose reading ends during the uploads into the same save', async () => {
    const first = deferred();
    const form = await mountForm(newRecord('photo'), {
      list_custom_fields: () => [],
      create_item: () => ({ id: 5 }),
      add_file: (args) => (args.fileName === 'a.png' ? first.promise : {}),
    });
    await form.row('title').find('input').setValue('合影');
    const a = slowFile('a.png', [1]);
    const late = slowFile('late.png', [2]);
    await choose(form.wrapper.find('.file-input'), [a, late]);
    a.finish();
    await flushPromises();
    await form.save();
    late.finish();
    await flushPromises();
    first.resolve({});
    await flushPromises();
    expect(form.bridge.argsOf('add_file').map((a) => a.fileName)).toEqual(['a.png', 'late.png']);
    expect(form.wrapper.emitted('saved')).toHaveLength(1);
    form.wrapper.unmount();
  });

  it('after a failed upload keeps the created record: the next save updates it and sends only what still waits', async () => {
    let id = 40;
    const form = await mountForm(newRecord('photo'), {
      list_custom_fields: () => [],
      create_item: () => ({ id: ++id }),
      update_item: () => null,
      add_file: (args) => (args.fileName === 'bad.png' ? Promise.reject('写入文件失败: 磁盘已满') : {}),
    });
    await form.row('title').find('input').setValue('合影');
    const files = [slowFile('ok.png', [1]), slowFile('bad.png', [2]), slowFile('after.png', [3])];
    await choose(form.wrapper.find('.file-input'), files);
    files.forEach((f) => f.finish());
    await flushPromises();

    await form.save();
    expect(form.notice().props('open')).toBe(true);
    expect(form.notice().text()).toContain('写入文件失败: 磁盘已满');
    expect(form.bridge.argsOf('add_file').map((a) => a.fileName)).toEqual(['ok.png', 'bad.png']);
    expect(form.wrapper.emitted('saved')).toBeUndefined();
    // The stored file has left the list; the failed one and the one after it still wait.
    expect(form.wrapper.findAll('.pending-name').map((n) => n.text())).toEqual(['bad.png', 'after.png']);
    expect(form.wrapper.find('.form-save').text()).toBe('保存');

    // The user takes the failing file out and saves again.
    await form.row('title').find('input').setValue('合影 2');
    await form.wrapper.findAll('.pending-remove')[0].trigger('click');
    await form.save();
    expect(form.bridge.argsOf('create_item')).toHaveLength(1);
    expect(form.bridge.argsOf('update_item')).toEqual([{ id: 41, input: expect.objectContaining({ title: '合影 2' }) }]);
    expect(form.bridge.argsOf('add_file').map((a) => [a.itemId, a.fileName])).toEqual([
      [41, 'ok.png'],
      [41, 'bad.png'],
      [41, 'after.png'],
    ]);
    expect(form.wrapper.emitted('saved')).toHaveLength(1);
    form.wrapper.unmount();
  });

  it('an edited record whose upload failed sends only the files still waiting on the next save', async () => {
    let failing = true;
    const form = await mountForm(
      { category: 'credential', itemId: 9, initial: STORED },
      {
        update_item: () => null,
        add_file: (args) => (args.fileName === 'b.pdf' && failing ? Promise.reject('文件名过长') : {}),
      },
    );
    const files = [slowFile('a.pdf', [1]), slowFile('b.pdf', [2])];
    await choose(form.wrapper.find('.file-input'), files);
    files.forEach((f) => f.finish());
    await flushPromises();
    await form.save();
    expect(form.notice().text()).toContain('文件名过长');
    failing = false;
    await form.save();
    expect(form.bridge.argsOf('update_item').map((a) => a.id)).toEqual([9, 9]);
    expect(form.bridge.argsOf('add_file').map((a) => a.fileName)).toEqual(['a.pdf', 'b.pdf', 'b.pdf']);
    expect(form.wrapper.emitted('saved')).toHaveLength(1);
    form.wrapper.unmount();
  });

  it('stops at a rejected create without uploading', async () => {
    const form = await mountForm(newRecord('photo'), {
      list_custom_fields: () => [],
      create_item: reject('应用未解锁'),
    });
    await form.row('title').find('input').setValue('合影');
    const file = slowFile('a.png', [1]);
    await choose(form.wrapper.find('.file-input'), [file]);
    file.finish();
    await flushPromises();
    await form.save();
    expect(form.notice().text()).toContain('应用未解锁');
    expect(form.bridge.argsOf('add_file')).toEqual([]);
    form.wrapper.unmount();
  });
});

describe('ItemForm waiting files during a save', () => {
  async function formWithHeldUploads() {
    const adds = [];
    const form = await mountForm(newRecord('photo'), {
      list_custom_fields: () => [],
      create_item: () => ({ id: 7 }),
      add_file: () => {
        const call = deferred();
        adds.push(call);
        return call.promise;
      },
    });
    await form.row('title').find('input').setValue('合影');
    const names = () => form.wrapper.findAll('.pending-name').map((n) => n.text());
    const removeButton = (name) =>
      form.wrapper.findAll('.pending-item').find((i) => i.find('.pending-name').text() === name).find('.pending-remove');
    const sent = () => form.bridge.argsOf('add_file').map((a) => a.fileName);
    return { ...form, adds, names, removeButton, sent };
  }

  async function chooseRead(form, names) {
    const files = names.map((n, i) => slowFile(n, [i]));
    await choose(form.wrapper.find('.file-input'), files);
    files.forEach((f) => f.finish());
    await flushPromises();
  }

  it('removing a waiting file while another uploads never skips one, and the file in flight cannot be taken back', async () => {
    const form = await formWithHeldUploads();
    await chooseRead(form, ['a.png', 'b.png', 'c.png', 'd.png']);
    await form.save();
    expect(form.sent()).toEqual(['a.png']);
    expect(form.removeButton('a.png').attributes('disabled')).toBeDefined();
    await form.removeButton('a.png').trigger('click');
    expect(form.names()).toEqual(['a.png', 'b.png', 'c.png', 'd.png']);

    form.adds[0].resolve({});
    await flushPromises();
    // a.png is stored and leaves the list; while b.png uploads, c.png is taken out.
    expect(form.names()).toEqual(['b.png', 'c.png', 'd.png']);
    await form.removeButton('c.png').trigger('click');
    expect(form.names()).toEqual(['b.png', 'd.png']);
    form.adds[1].resolve({});
    await flushPromises();
    expect(form.sent()).toEqual(['a.png', 'b.png', 'd.png']);
    expect(form.wrapper.emitted('saved')).toBeUndefined();
    form.adds[2].resolve({});
    await flushPromises();
    expect(form.wrapper.emitted('saved')).toHaveLength(1);
    form.wrapper.unmount();
  });

  it('waits for files still being read before it reports the record saved', async () => {
    const form = await formWithHeldUploads();
    const quick = slowFile('quick.png', [1]);
    const big = slowFile('big.png', [2]);
    const broken = slowFile('broken.png', [3]);
    await choose(form.wrapper.find('.file-input'), [quick, big, broken]);
    quick.finish();
    await flushPromises();
    await form.save();
    form.adds[0].resolve({});
    await flushPromises();
    // Nothing left waiting, but big.png is still being read: the save goes on.
    expect(form.sent()).toEqual(['quick.png']);
    expect(form.wrapper.emitted('saved')).toBeUndefined();
    expect(form.wrapper.find('.form-save').text()).toBe('保存中…');

    big.finish();
    await flushPromises();
    expect(form.sent()).toEqual(['quick.png', 'big.png']);
    form.adds[1].resolve({});
    await flushPromises();
    expect(form.wrapper.emitted('saved')).toBeUndefined();
    // A file that cannot be read at all is not waited for any longer.
    broken.fail();
    await flushPromises();
    expect(form.sent()).toEqual(['quick.png', 'big.png']);
    expect(form.wrapper.emitted('saved')).toHaveLength(1);
    form.wrapper.unmount();
  });
});
