import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import ItemList from './ItemList.vue';
import Thumb from './Thumb.vue';
import { WContentDialog } from '../kit/index.js';
import { forgetThumbnails } from './thumb-cache.js';
import { deferred, installBridge, reject, removeBridge } from './testing/mock-bridge.js';
import { installIntersections } from './testing/observers.js';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  removeBridge();
});

const item = (id, fields = {}) => ({
  id,
  category: 'credential',
  title: `记录${id}`,
  subtitle: '',
  issuer: '',
  level: '',
  holder: '',
  participants: '',
  period_start: '',
  period_end: '',
  description: '',
  custom_data: '{}',
  created_at: '2024-05-01 09:00:00',
  updated_at: '2024-05-01 09:30:15',
  ...fields,
});

async function mountList(handlers, category = 'credential') {
  const bridge = installBridge(handlers);
  wrapper = mount(ItemList, { props: { category }, attachTo: document.body });
  await flushPromises();
  const cards = () => wrapper.findAll('.card');
  const search = () => wrapper.find('.search-input input');
  const dialog = () => wrapper.findComponent(WContentDialog);
  const errorBar = () => wrapper.find('.w-info-bar');
  return { bridge, cards, search, dialog, errorBar };
}

const rightClick = (el, x, y) =>
  el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
const menuRows = () => [...document.body.querySelectorAll('.ctx-menu-item')];

describe('ItemList loading', () => {
  it('lists the category without a filter and shows its heading, count and cards', async () => {
    const list = [
      item(1, { subtitle: '身份证', holder: '张三', description: '正反面' }),
      item(2, { updated_at: '2024-06-02 18:05:59' }),
    ];
    const { bridge, cards } = await mountList({ list_items: () => list });
    expect(bridge.argsOf('list_items')).toEqual([{ category: 'credential', search: null }]);
    expect(wrapper.find('.page-title').text()).toBe('证件材料');
    expect(wrapper.find('.page-desc').text()).toBe('身份证、成绩单、学生证等个人证件');
    expect(wrapper.find('.count').text()).toBe('2 条');
    expect(cards()).toHaveLength(2);
    expect(cards()[0].find('.card-title').text()).toBe('记录1');
    expect(cards()[0].findAll('.card-line').map((l) => l.text())).toEqual(['身份证', '持有人：张三', '正反面']);
    expect(cards().map((c) => c.find('.card-date').text())).toEqual(['2024-05-01 09:30', '2024-06-02 18:05']);
    // Not the photo category: a plain grid, no thumbnails.
    expect(wrapper.find('.cards').classes()).not.toContain('photo-masonry');
    expect(wrapper.findComponent(Thumb).exists()).toBe(false);
  });

  it('shows the ring while loading, then the empty text when nothing came', async () => {
    const pending = deferred();
    await mountList({ list_items: () => pending.promise });
    expect(wrapper.find('.loading').exists()).toBe(true);
    expect(wrapper.find('.empty').exists()).toBe(false);
    pending.resolve([]);
    await flushPromises();
    expect(wrapper.find('.loading').exists()).toBe(false);
    expect(wrapper.find('.empty').text()).toBe('暂无数据，点击右上角「新增」开始记录');
    expect(wrapper.find('.count').text()).toBe('0 条');
  });

  it('keeps the cards on a failed load, shows the text, and drops the bar at the next load', async () => {
    const handlers = { list_items: () => [item(1)] };
    const { errorBar, search, cards } = await mountList(handlers);
    handlers.list_items = reject('应用未解锁');
    await search().setValue('x');
    await flushPromises();
    expect(errorBar().find('.w-info-bar__title').text()).toBe('加载失败');
    expect(errorBar().find('.w-info-bar__message').text()).toBe('应用未解锁');
    expect(cards()).toHaveLength(1);
    handlers.list_items = () => [];
    await search().setValue('xy');
    expect(errorBar().exists()).toBe(false);
  });
});

describe('ItemList search', () => {
  it('loads on every change of the box, as typed, and sends an emptied box as null', async () => {
    const { bridge, search } = await mountList({ list_items: () => [] });
    for (const text of ['证', '证件', '  ', '']) await search().setValue(text);
    await flushPromises();
    expect(bridge.argsOf('list_items').map((a) => a.search)).toEqual([null, '证', '证件', '  ', null]);
  });

  it('empties the box and lists the new category unfiltered when the category changes', async () => {
    const { bridge, search } = await mountList({ list_items: () => [] });
    await search().setValue('奖');
    await wrapper.setProps({ category: 'certificate' });
    await flushPromises();
    expect(search().element.value).toBe('');
    expect(bridge.argsOf('list_items').slice(-1)).toEqual([{ category: 'certificate', search: null }]);
    expect(bridge.argsOf('list_items')).toHaveLength(3);
    expect(wrapper.find('.page-title').text()).toBe('获奖证书');
  });
});

describe('ItemList events and deleting', () => {
  it('asks the shell to add, view and edit', async () => {
    const record = item(7);
    const { cards } = await mountList({ list_items: () => [record] });
    await wrapper.find('.page-head .w-button--accent').trigger('click');
    await cards()[0].find('.card-body').trigger('click');
    await cards()[0].findAll('.card-actions .w-button')[0].trigger('click');
    expect(wrapper.emitted('add')).toEqual([[]]);
    expect(wrapper.emitted('view')).toEqual([[record]]);
    expect(wrapper.emitted('edit')).toEqual([[record]]);
  });

  async function openDelete(handlers) {
    const list = await mountList({ list_items: () => [item(3, { title: '学生证' })], ...handlers });
    await list.cards()[0].findAll('.card-actions .w-button')[1].trigger('click');
    expect(list.dialog().props()).toMatchObject({
      open: true,
      title: '删除确认',
      primaryButtonText: '删除',
      closeButtonText: '取消',
      defaultButton: 'close',
    });
    expect(list.dialog().find('.delete-text').text()).toBe('确定删除「学生证」吗？该操作不可恢复。');
    return list;
  }

  it('sends nothing on 取消', async () => {
    const { bridge, dialog } = await openDelete();
    await dialog().find('.w-content-dialog__close').trigger('click');
    expect(dialog().props('open')).toBe(false);
    expect(bridge.commands()).toEqual(['list_items']);
  });

  it('deletes once on 删除 and reloads with the current search', async () => {
    const { bridge, dialog, search, cards } = await mountList({ list_items: () => [item(3)], delete_item: () => null });
    await search().setValue('证');
    await flushPromises();
    await cards()[0].findAll('.card-actions .w-button')[1].trigger('click');
    await dialog().find('.w-content-dialog__primary').trigger('click');
    await flushPromises();
    expect(dialog().props('open')).toBe(false);
    expect(bridge.argsOf('delete_item')).toEqual([{ id: 3 }]);
    expect(bridge.commands()).toEqual(['list_items', 'list_items', 'delete_item', 'list_items']);
    expect(bridge.argsOf('list_items').at(-1)).toEqual({ category: 'credential', search: '证' });
  });

  it.each([
    ['the middle', 1, '记录3'],
    ['the end', 3, '记录3'],
  ])('after deleting a record in %s gives the focus to the card now in its place', async (_, at, next) => {
    let listed = [item(1), item(2), item(3), item(4)];
    const { dialog, cards } = await mountList({
      list_items: () => listed,
      delete_item: ({ id }) => {
        listed = listed.filter((i) => i.id !== id);
        return null;
      },
    });
    await cards()[at].findAll('.card-actions .w-button')[1].trigger('click');
    await dialog().find('.w-content-dialog__primary').trigger('click');
    for (let i = 0; i < 8; i += 1) {
      await flushPromises();
      await new Promise((r) => requestAnimationFrame(() => r()));
    }
    expect(cards().map((c) => c.find('.card-title').text())).not.toContain(`记录${at + 1}`);
    expect(document.activeElement.querySelector('.card-title')?.textContent).toBe(next);
  });

  it('shows a failed delete in the bar and keeps the record without reloading', async () => {
    const { bridge, dialog, errorBar, cards } = await openDelete({ delete_item: reject('poisoned lock: another task failed inside') });
    await dialog().find('.w-content-dialog__primary').trigger('click');
    await flushPromises();
    expect(errorBar().find('.w-info-bar__message').text()).toBe('poisoned lock: another task failed inside');
    expect(cards()).toHaveLength(1);
    expect(bridge.commands()).toEqual(['list_items', 'delete_item']);
  });
});

describe('ItemList context menu', () => {
  it('opens at the pointer with the three entries bound to the record', async () => {
    const records = [item(1), item(2)];
    const { cards, dialog } = await mountList({ list_items: () => records });
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 });
    cards()[1].element.dispatchEvent(event);
    await flushPromises();
    expect(event.defaultPrevented).toBe(true);
    expect(menuRows().map((r) => r.textContent)).toEqual(['\uE8A7查看详情', '\uE70F编辑', '\uE74D删除']);
    expect(menuRows()[2].classList.contains('danger')).toBe(true);
    menuRows()[0].click();
    await flushPromises();
    expect(wrapper.emitted('view')).toEqual([[records[1]]]);
    expect(menuRows()).toHaveLength(0);

    rightClick(cards()[0].element, 10, 10);
    await flushPromises();
    menuRows()[2].click();
    await flushPromises();
    expect(menuRows()).toHaveLength(0);
    expect(dialog().props('open')).toBe(true);
    expect(dialog().find('.delete-text').text()).toContain('记录1');
  });

  it('moves to another card on a right click there, and closes on a press outside without running anything', async () => {
    const records = [item(1), item(2)];
    const { cards } = await mountList({ list_items: () => records });
    rightClick(cards()[0].element, 10, 10);
    await flushPromises();
    // The press of the second right click closes the menu before the click itself opens it again.
    cards()[1].element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2 }));
    await flushPromises();
    expect(menuRows()).toHaveLength(0);
    rightClick(cards()[1].element, 30, 40);
    await flushPromises();
    expect(document.body.querySelector('.ctx-menu').style.left).toBe('30px');
    menuRows()[1].click();
    expect(wrapper.emitted('edit')).toEqual([[records[1]]]);

    rightClick(cards()[0].element, 10, 10);
    await flushPromises();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await flushPromises();
    expect(menuRows()).toHaveLength(0);
    expect(wrapper.emitted('view')).toBeUndefined();
  });
});

describe('ItemList photo category', () => {
  let screen;
  beforeEach(() => {
    screen = installIntersections();
  });
  afterEach(() => {
    screen.restore();
    forgetThumbnails();
  });

  it('lays the cards out as a masonry, each with a thumbnail of its own record', async () => {
    const { bridge } = await mountList(
      { list_items: () => [item(4, { category: 'photo' }), item(9, { category: 'photo' })], list_files: () => [] },
      'photo',
    );
    expect(wrapper.find('.cards').classes()).toEqual(['cards', 'photo-masonry']);
    expect(wrapper.findAllComponents(Thumb).map((t) => t.props('itemId'))).toEqual([4, 9]);
    expect(wrapper.findAll('.card-thumb')).toHaveLength(2);
    // Thumbnails wait until their cards come near the screen.
    expect(bridge.argsOf('list_files')).toEqual([]);
    screen.showAll();
    await flushPromises();
    expect(bridge.argsOf('list_files')).toEqual([{ itemId: 4 }, { itemId: 9 }]);
  });

  it('keeps the cards and their pictures on screen through a search, each card asking again for its picture', async () => {
    const files = ({ itemId }) => [{ id: itemId * 10, item_id: itemId, file_name: 'a.png', mime_type: 'image/png', file_size: 3, is_encrypted: false }];
    const photos = [item(4, { category: 'photo' }), item(9, { category: 'photo' }), item(12, { category: 'photo' })];
    let reply = null;
    const handlers = {
      list_items: () => reply?.promise ?? photos,
      list_files: files,
      read_file_base64: ({ fileId }) => `data:image/png;base64,AAAA#${fileId}`,
    };
    const { bridge, search } = await mountList(handlers, 'photo');
    screen.showAll();
    await flushPromises();
    const pictures = () => [...wrapper.element.querySelectorAll('.card img.thumb-img')];
    const before = pictures();
    expect(before.map((img) => img.getAttribute('src'))).toEqual(['#40', '#90', '#120'].map((f) => `data:image/png;base64,AAAA${f}`));
    reply = deferred();
    await search().setValue('9');
    // While the search runs, the cards stand as they were.
    expect(wrapper.find('.loading').exists()).toBe(false);
    expect(pictures()).toEqual(before);
    reply.resolve([photos[0], photos[1]]);
    await flushPromises();
    // The records still listed keep the very same pictures; each card asked what its record holds, as
    // after every load.
    expect(pictures()).toEqual(before.slice(0, 2));
    expect(bridge.argsOf('list_files')).toEqual([{ itemId: 4 }, { itemId: 9 }, { itemId: 12 }, { itemId: 4 }, { itemId: 9 }]);
    expect(bridge.argsOf('read_file_base64')).toEqual([{ fileId: 40 }, { fileId: 90 }, { fileId: 120 }]);
  });

  // The picture of record 4 is deleted on its page; the list is built anew on the way back.
  it.each([
    ['its page (a click on the card)', (card) => card.find('.card-body').trigger('click')],
    ['its form (编辑)', (card) => card.findAll('.card-actions button')[0].trigger('click')],
  ])('never shows a picture deleted on %s, while the other cards show theirs at once', async (_, leave) => {
    const files = { 4: [{ id: 40, item_id: 4, file_name: 'a.png', mime_type: 'image/png', file_size: 3, is_encrypted: false }] };
    files[9] = [{ ...files[4][0], id: 90, item_id: 9 }];
    const handlers = {
      list_items: () => [item(4, { category: 'photo' }), item(9, { category: 'photo' })],
      list_files: ({ itemId }) => files[itemId],
      read_file_base64: ({ fileId }) => `data:image/png;base64,AAAA#${fileId}`,
    };
    await mountList(handlers, 'photo');
    screen.showAll();
    await flushPromises();
    const sources = () => wrapper.findAll('.card').map((c) => c.element.querySelector('img.thumb-img')?.getAttribute('src') ?? null);
    expect(sources()).toEqual(['data:image/png;base64,AAAA#40', 'data:image/png;base64,AAAA#90']);
    await leave(wrapper.findAll('.card')[0]);
    files[4] = [];
    wrapper.unmount();
    // Built again: before it is even near the screen, and once it has asked.
    await mountList(handlers, 'photo');
    expect(sources()).toEqual([null, 'data:image/png;base64,AAAA#90']);
    screen.showAll();
    await flushPromises();
    expect(sources()).toEqual([null, 'data:image/png;base64,AAAA#90']);
    expect(wrapper.findAll('.card')[0].find('.thumb-fallback').exists()).toBe(true);
  });
});

describe('ItemList with many records', () => {
  const many = (n) => Array.from({ length: n }, (_, i) => item(i + 1));
  const focused = () => document.activeElement;
  const key = (el, k, extra = {}) =>
    el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra }));
  const settle = async () => {
    for (let i = 0; i < 3; i += 1) await flushPromises();
  };

  it('builds a screenful of cards, yet counts and announces every record', async () => {
    const { cards } = await mountList({ list_items: () => many(2000) });
    expect(wrapper.find('.count').text()).toBe('2000 条');
    expect(cards().length).toBeGreaterThan(0);
    expect(cards().length).toBeLessThan(40);
    const cell = wrapper.find('.w-items-view__cell');
    expect(cell.attributes()).toMatchObject({ 'aria-setsize': '2000', 'aria-posinset': '1' });
    // The rows not built are stood in for by the grid's padding, so the scroll bar spans all of them.
    const pad = Number.parseFloat(wrapper.find('.cards').element.style.paddingBottom);
    expect(pad).toBeGreaterThan(1000 * 100);
  });

  it('reaches the last record and back from the keyboard, building the cards it lands on', async () => {
    const { cards } = await mountList({ list_items: () => many(2000) });
    cards()[0].element.focus();
    key(focused(), 'ArrowDown');
    await settle();
    expect(focused().querySelector('.card-title').textContent).toBe('记录2');
    key(focused(), 'End');
    await settle();
    expect(focused().classList.contains('card')).toBe(true);
    expect(focused().querySelector('.card-title').textContent).toBe('记录2000');
    key(focused(), 'ArrowUp');
    await settle();
    expect(focused().querySelector('.card-title').textContent).toBe('记录1999');
    key(focused(), 'Home');
    await settle();
    expect(focused().querySelector('.card-title').textContent).toBe('记录1');
    // Keys inside a card (its buttons) keep their own meaning.
    const edit = cards()[0].findAll('button')[0].element;
    edit.focus();
    key(edit, 'End');
    await settle();
    expect(focused()).toBe(edit);
  });

  it('opens the focused record on Enter', async () => {
    const list = many(3);
    const { cards } = await mountList({ list_items: () => list });
    cards()[1].element.focus();
    key(cards()[1].element, 'Enter');
    expect(wrapper.emitted('view')).toEqual([[list[1]]]);
  });

  it.each([
    ['the context-menu key', 'ContextMenu', {}],
    ['Shift+F10', 'F10', { shiftKey: true }],
  ])('opens the menu with %s, moves with the arrows, acts on Enter and gives the focus back', async (_, k, mods) => {
    const list = many(3);
    const { cards } = await mountList({ list_items: () => list });
    const card = cards()[2].element;
    card.focus();
    key(card, k, mods);
    await settle();
    expect(menuRows()).toHaveLength(3);
    expect(focused()).toBe(menuRows()[0]);
    key(focused(), 'ArrowDown');
    expect(focused()).toBe(menuRows()[1]);
    key(focused(), 'ArrowUp');
    key(focused(), 'ArrowUp');
    expect(focused()).toBe(menuRows()[2]);
    // Escape closes without acting, and the card has the focus again.
    key(focused(), 'Escape');
    await settle();
    expect(menuRows()).toHaveLength(0);
    expect(focused()).toBe(card);
    // Again, and Enter on the second entry edits the record.
    key(card, k, mods);
    await settle();
    key(focused(), 'ArrowDown');
    key(focused(), 'Enter');
    await settle();
    expect(wrapper.emitted('edit')).toEqual([[list[2]]]);
    expect(menuRows()).toHaveLength(0);
  });
});
