import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import ItemDetail from './ItemDetail.vue';
import { WContentDialog, WImage, WInfoBar } from '../kit/index.js';
import { emptyItem } from '../categories.js';
import { deferred, installBridge, reject, removeBridge } from './testing/mock-bridge.js';
import { choose, slowFile } from './testing/chosen-files.js';

afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

// The object URLs the page makes, with the blobs behind them, and those it has given back.
function watchObjectUrls() {
  const made = new Map();
  const revoked = [];
  const create = URL.createObjectURL.bind(URL);
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = create(blob);
    made.set(url, blob);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => revoked.push(url));
  return { made, revoked };
}

const ITEM = {
  ...emptyItem(),
  id: 7,
  category: 'experience',
  title: '暑期社会实践',
  subtitle: '社会实践',
  issuer: '某某社区',
  period_end: '2023-08',
  description: '第一行\n第二行',
  custom_data: '{"mentor_1":"李老师","hours_2":40,"orphan_3":"不显示"}',
  created_at: '2024-01-01 08:00:00',
  updated_at: '2024-02-03 10:11:12',
};

const DEFS = [
  { id: 1, category: 'experience', field_key: 'mentor_1', label: '指导老师', field_type: 'text', options: null },
  { id: 2, category: 'experience', field_key: 'hours_2', label: '时长', field_type: 'number', options: null },
  { id: 3, category: 'experience', field_key: 'grade_3', label: '评价', field_type: 'select', options: ['优'] },
];

const PNG = { id: 11, item_id: 7, file_name: 'a.png', mime_type: 'image/png', file_size: 1536, is_encrypted: false };
const PDF = { id: 12, item_id: 7, file_name: 'b.pdf', mime_type: 'application/pdf', file_size: 0, is_encrypted: true };

function handlers(overrides = {}) {
  return {
    list_files: () => [PNG, PDF],
    list_custom_fields: () => DEFS,
    read_file_base64: () => 'data:image/png;base64,AAAA',
    open_file: () => null,
    delete_file: () => null,
    add_file: () => ({}),
    ...overrides,
  };
}

async function mountDetail(item = ITEM) {
  // The preview is drawn in <body>; kept inline here so the page's wrapper finds it.
  const wrapper = mount(ItemDetail, {
    props: { item },
    attachTo: document.body,
    global: { stubs: { teleport: true } },
  });
  await flushPromises();
  const rows = () =>
    wrapper.findAll('.detail-row').map((r) => [r.find('.detail-label').text(), r.find('.detail-value').text()]);
  const entry = (id) => wrapper.find(`.file-item[data-file-id="${id}"]`);
  const dialog = () => wrapper.findComponent(WContentDialog);
  const errors = () => wrapper.findAll('.detail-error').map((e) => e.find('.w-info-bar__message').text());
  return { wrapper, rows, entry, dialog, errors };
}

describe('ItemDetail fields', () => {
  it('shows the filled-in fields, the custom fields by definition and the update time', async () => {
    const bridge = installBridge(handlers());
    const page = await mountDetail();
    expect(bridge.argsOf('list_files')).toEqual([{ itemId: 7 }]);
    expect(bridge.argsOf('list_custom_fields')).toEqual([{ category: 'experience' }]);
    expect(page.wrapper.find('.page-title').text()).toBe('暑期社会实践');
    expect(page.rows()).toEqual([
      ['分类', '社会实践'],
      ['单位 / 组织', '某某社区'],
      ['起止时间', '~ 2023-08'],
      ['备注 / 描述', '第一行\n第二行'],
      ['指导老师', '李老师'],
      ['时长', '40'],
      ['评价', '-'],
      ['更新时间', '2024-02-03 10:11:12'],
    ]);
    // text() trims; the span itself starts with the blank.
    expect(page.wrapper.findAll('.detail-value')[2].element.textContent).toBe(' ~ 2023-08');
    expect(page.wrapper.find('.detail-section-head').text()).toBe('自定义字段');
    expect(page.wrapper.text()).not.toContain('不显示');
    page.wrapper.unmount();
  });

  it('puts the focus on 返回 as the page opens', async () => {
    installBridge(handlers());
    const page = await mountDetail();
    expect(document.activeElement).toBe(page.wrapper.find('.detail-back').element);
    page.wrapper.unmount();
  });

  it.each([
    ['custom data that is not an object', { list_custom_fields: () => DEFS }, '[1,2]', true],
    ['a rejected definition list', { list_custom_fields: reject('应用未解锁') }, ITEM.custom_data, false],
  ])('with %s shows no values', async (_, overrides, customData, sectionShown) => {
    installBridge(handlers(overrides));
    const page = await mountDetail({ ...ITEM, custom_data: customData });
    expect(page.wrapper.find('.detail-section-head').exists()).toBe(sectionShown);
    const custom = page.wrapper.findAll('[data-custom-field] .detail-value').map((v) => v.text());
    expect(custom).toEqual(sectionShown ? ['-', '-', '-'] : []);
    expect(page.rows().at(-1)[0]).toBe('更新时间');
    page.wrapper.unmount();
  });

  it('emits back and edit', async () => {
    installBridge(handlers());
    const page = await mountDetail();
    await page.wrapper.find('.detail-back').trigger('click');
    await page.wrapper.find('.detail-edit').trigger('click');
    expect(page.wrapper.emitted('back')).toHaveLength(1);
    expect(page.wrapper.emitted('edit')).toHaveLength(1);
    page.wrapper.unmount();
  });
});

describe('ItemDetail attachments', () => {
  it('lists the attachments with icon, name and size, or says there are none', async () => {
    installBridge(handlers());
    const page = await mountDetail();
    expect(page.wrapper.find('.files-title').text()).toBe('附件文件（2）');
    expect(page.entry(11).find('.file-icon').text()).toBe('\uE8B9');
    expect(page.entry(12).find('.file-icon').text()).toBe('\uE8A5');
    expect(page.entry(11).find('.file-name').text()).toBe('a.png');
    expect(page.entry(11).find('.file-size').text()).toBe('1.5 KB');
    expect(page.entry(12).find('.file-size').text()).toBe('0 B');
    page.wrapper.unmount();

    installBridge(handlers({ list_files: () => [] }));
    const empty = await mountDetail();
    expect(empty.wrapper.find('.files-title').text()).toBe('附件文件（0）');
    expect(empty.wrapper.find('.files-empty').text()).toBe('暂无附件');
    expect(empty.wrapper.find('.file-list').exists()).toBe(false);
    empty.wrapper.unmount();
  });

  it('previews an image in the overlay and opens anything else with the default application', async () => {
    const bridge = installBridge(handlers());
    const page = await mountDetail();
    await page.entry(12).find('.file-preview').trigger('click');
    await flushPromises();
    expect(bridge.argsOf('open_file')).toEqual([{ fileId: 12 }]);
    expect(bridge.argsOf('read_file_base64')).toEqual([]);
    expect(page.wrapper.find('.preview-mask').exists()).toBe(false);

    const urls = watchObjectUrls();
    await page.entry(11).find('.file-preview').trigger('click');
    await flushPromises();
    expect(bridge.argsOf('read_file_base64')).toEqual([{ fileId: 11 }]);
    // The picture is shown from its bytes, not from the data URL's text.
    const image = page.wrapper.findComponent(WImage);
    const shown = image.props('source');
    const blob = urls.made.get(shown);
    expect(blob.type).toBe('image/png');
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([0, 0, 0]);
    expect(image.props('stretch')).toBe('uniform');
    expect(page.wrapper.find('.preview-head').text()).toContain('a.png');

    // Presses inside the box stay there; one on the mask itself closes, and the picture's URL is given back.
    await page.wrapper.find('.preview-box').trigger('click');
    await page.wrapper.find('.preview-img').trigger('click');
    expect(page.wrapper.find('.preview-mask').exists()).toBe(true);
    expect(urls.revoked).toEqual([]);
    await page.wrapper.find('.preview-mask').trigger('click');
    expect(page.wrapper.find('.preview-mask').exists()).toBe(false);
    expect(urls.revoked).toEqual([shown]);

    await page.entry(11).find('.file-preview').trigger('click');
    await flushPromises();
    await page.wrapper.find('.preview-close').trigger('click');
    expect(page.wrapper.find('.preview-mask').exists()).toBe(false);
    expect(urls.revoked).toHaveLength(2);

    // "打开" opens whatever the type.
    await page.entry(11).find('.file-open').trigger('click');
    expect(bridge.argsOf('open_file')).toEqual([{ fileId: 12 }, { fileId: 11 }]);
    page.wrapper.unmount();
  });

  it('shows the picture asked for last when reads end out of order, and gives back every URL it made', async () => {
    const reads = [];
    const GIF = { ...PNG, id: 13, file_name: 'c.gif', mime_type: 'image/gif' };
    installBridge(
      handlers({
        list_files: () => [PNG, PDF, GIF],
        read_file_base64: () => {
          const call = deferred();
          reads.push(call);
          return call.promise;
        },
      }),
    );
    const urls = watchObjectUrls();
    const page = await mountDetail();
    await page.entry(11).find('.file-preview').trigger('click');
    await page.entry(13).find('.file-preview').trigger('click');
    reads[1].resolve('data:image/gif;base64,R0lG');
    await flushPromises();
    reads[0].resolve('data:image/png;base64,AAAA');
    await flushPromises();
    expect(page.wrapper.find('.preview-head').text()).toContain('c.gif');
    const shown = page.wrapper.findComponent(WImage).props('source');
    expect(urls.made.get(shown).type).toBe('image/gif');
    // The late one was made and given back at once; the shown one goes when the page does.
    expect(urls.revoked).toEqual([...urls.made.keys()].filter((url) => url !== shown));
    page.wrapper.unmount();
    expect(urls.revoked).toContain(shown);
  });

  it('deletes only after confirmation, closes a preview of that file and reloads', async () => {
    const bridge = installBridge(handlers());
    const page = await mountDetail();
    await page.entry(11).find('.file-preview').trigger('click');
    await flushPromises();

    await page.entry(11).find('.file-delete').trigger('click');
    const dialog = page.dialog();
    expect(dialog.props()).toMatchObject({
      open: true,
      title: '删除文件',
      primaryButtonText: '删除',
      closeButtonText: '取消',
      defaultButton: 'close',
    });
    expect(dialog.text()).toContain('确定删除文件「a.png」？');
    dialog.vm.$emit('close-click');
    dialog.vm.$emit('update:open', false);
    await flushPromises();
    expect(page.dialog().props('open')).toBe(false);
    expect(bridge.argsOf('delete_file')).toEqual([]);

    bridge.handlers.list_files = () => [PDF];
    await page.entry(11).find('.file-delete').trigger('click');
    page.dialog().vm.$emit('primary-click');
    page.dialog().vm.$emit('update:open', false);
    await flushPromises();
    expect(page.dialog().props('open')).toBe(false);
    expect(bridge.argsOf('delete_file')).toEqual([{ fileId: 11 }]);
    expect(bridge.commands().filter((c) => c === 'list_files')).toHaveLength(2);
    expect(page.wrapper.find('.preview-mask').exists()).toBe(false);
    expect(page.wrapper.find('.files-title').text()).toBe('附件文件（1）');
    page.wrapper.unmount();
  });

  it('keeps the list and the preview when a delete fails', async () => {
    const bridge = installBridge(handlers({ delete_file: reject('删除失败') }));
    const page = await mountDetail();
    await page.entry(11).find('.file-preview').trigger('click');
    await flushPromises();
    await page.entry(11).find('.file-delete').trigger('click');
    page.dialog().vm.$emit('primary-click');
    await flushPromises();
    expect(bridge.commands().filter((c) => c === 'list_files')).toHaveLength(1);
    expect(page.wrapper.find('.preview-mask').exists()).toBe(true);
    expect(page.wrapper.findAll('.file-item')).toHaveLength(2);
    expect(page.errors()).toEqual(['删除失败']);
    page.wrapper.unmount();
  });

  it('sends each chosen file as soon as it is read and reloads after each success', async () => {
    const adds = [];
    const bridge = installBridge(
      handlers({
        add_file: (args) => {
          const call = deferred();
          adds.push(call);
          return call.promise;
        },
      }),
    );
    const page = await mountDetail();
    const files = [slowFile('one.txt', [1]), slowFile('two.png', [2, 2]), slowFile('three.pdf', [3, 3, 3])];
    const written = await choose(page.wrapper.find('.file-input'), files);
    expect(written).toEqual(['']);
    expect(bridge.argsOf('add_file')).toEqual([]);

    files[2].finish();
    await flushPromises();
    files[0].finish();
    await flushPromises();
    files[1].fail();
    await flushPromises();
    expect(bridge.argsOf('add_file')).toEqual([
      { itemId: 7, fileName: 'three.pdf', bytes: new Uint8Array([3, 3, 3]) },
      { itemId: 7, fileName: 'one.txt', bytes: new Uint8Array([1]) },
    ]);
    expect(bridge.argsOf('add_file')[0].bytes).toBeInstanceOf(Uint8Array);

    // No call waits for another; only the successful one reloads.
    adds[1].resolve({});
    adds[0].reject('写入文件失败');
    await flushPromises();
    expect(bridge.commands().filter((c) => c === 'list_files')).toHaveLength(2);
    expect(page.errors()).toEqual(['写入文件失败']);

    // The same file chosen again is sent again.
    const again = slowFile('one.txt', [1]);
    await choose(page.wrapper.find('.file-input'), [again]);
    again.finish();
    await flushPromises();
    expect(bridge.argsOf('add_file')).toHaveLength(3);
    page.wrapper.unmount();
  });
});

describe('ItemDetail failures', () => {
  const LONG = `${'长'.repeat(90)}.png`;

  it.each([
    ['listing the attachments', { list_files: reject('应用未解锁') }, async () => {}, '应用未解锁'],
    [
      'reading an image for the preview',
      { read_file_base64: reject('读取文件失败: 文件不存在') },
      (page) => page.entry(11).find('.file-preview').trigger('click'),
      '读取文件失败: 文件不存在',
    ],
    [
      'opening a file',
      { open_file: reject('无法打开文件: 没有可用的应用') },
      (page) => page.entry(12).find('.file-open').trigger('click'),
      '无法打开文件: 没有可用的应用',
    ],
    [
      'previewing a file that is opened instead',
      { open_file: reject('无法打开文件') },
      (page) => page.entry(12).find('.file-preview').trigger('click'),
      '无法打开文件',
    ],
    [
      'adding a file',
      { add_file: reject('写入文件失败: File name too long') },
      async (page) => {
        const file = slowFile(LONG, [1]);
        await choose(page.wrapper.find('.file-input'), [file]);
        file.finish();
      },
      '写入文件失败: File name too long',
    ],
    [
      'deleting a file',
      { delete_file: reject('删除文件失败') },
      async (page) => {
        await page.entry(12).find('.file-delete').trigger('click');
        page.dialog().vm.$emit('primary-click');
      },
      '删除文件失败',
    ],
  ])('shows the back end text when %s fails', async (_, overrides, act, text) => {
    installBridge(handlers(overrides));
    const page = await mountDetail();
    await act(page);
    await flushPromises();
    const bar = page.wrapper.findComponent(WInfoBar);
    expect(bar.props()).toMatchObject({ open: true, severity: 'error', message: text });
    expect(page.errors()).toEqual([text]);
    expect(page.wrapper.find('.preview-mask').exists()).toBe(false);
    page.wrapper.unmount();
  });

  it('shows a repeated text once, each different one on its own, and the user can close them', async () => {
    const bridge = installBridge(handlers({ add_file: reject('磁盘已满') }));
    const page = await mountDetail();
    const files = [slowFile('a.png', [1]), slowFile('b.png', [2])];
    await choose(page.wrapper.find('.file-input'), files);
    files.forEach((f) => f.finish());
    await flushPromises();
    bridge.handlers.open_file = reject('无法打开文件');
    await page.entry(12).find('.file-open').trigger('click');
    await flushPromises();
    expect(page.errors()).toEqual(['磁盘已满', '无法打开文件']);
    // A failed add does not reload the list.
    expect(bridge.commands().filter((c) => c === 'list_files')).toHaveLength(1);

    await page.wrapper.findAll('.detail-error')[0].find('.w-info-bar__close').trigger('click');
    expect(page.errors()).toEqual(['无法打开文件']);
    page.wrapper.unmount();
  });
});
