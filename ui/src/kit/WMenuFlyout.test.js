import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import WMenuFlyout from './WMenuFlyout.vue';

const MENU_SIZE = { width: 180, height: 120 };

let wrapper;
beforeEach(() => {
  // happy-dom lays nothing out: give the menu a fixed box and the window a known size.
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function width() {
    return this.classList.contains('ctx-menu') ? MENU_SIZE.width : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function height() {
    return this.classList.contains('ctx-menu') ? MENU_SIZE.height : 0;
  });
  vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1120);
  vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(760);
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  vi.restoreAllMocks();
});

async function settle() {
  for (let i = 0; i < 4; i += 1) await nextTick();
}

const menuEl = () => document.body.querySelector('.ctx-menu');
const rows = () => [...document.body.querySelectorAll('.ctx-menu-item')];

async function mountMenu(props = {}) {
  const ran = [];
  const items = [
    { label: '查看详情', icon: '\uE8A7', action: () => ran.push('view') },
    { label: '不可用', disabled: true, action: () => ran.push('disabled') },
    { label: '删除', icon: 'E74D', danger: true, action: () => ran.push('delete') },
  ];
  wrapper = mount(WMenuFlyout, { props: { items, x: 100, y: 200, visible: true, ...props }, attachTo: document.body });
  await settle();
  return ran;
}

describe('WMenuFlyout rendering', () => {
  it('draws its rows on the document body with icons, modifiers and labels', async () => {
    await mountMenu();
    expect(menuEl().parentElement).toBe(document.body);
    expect(rows().map((r) => r.className.replace(/\s+/g, ' ').trim())).toEqual([
      'ctx-menu-item',
      'ctx-menu-item disabled',
      'ctx-menu-item danger',
    ]);
    expect(rows().map((r) => r.querySelector('.ctx-menu-label').textContent)).toEqual(['查看详情', '不可用', '删除']);
    // An icon given as a hex code point shows as its character; a row without one has no icon span.
    expect(rows().map((r) => r.querySelector('.ctx-menu-icon')?.textContent ?? null)).toEqual([
      '\uE8A7',
      null,
      '\uE74D',
    ]);
  });

  it('renders nothing while not visible', async () => {
    await mountMenu({ visible: false });
    expect(menuEl()).toBeNull();
  });
});

describe('WMenuFlyout placing', () => {
  it.each([
    // x, y, left, top
    [100, 200, 100, 200],
    // Running over the right or bottom edge: it ends 4 px inside the window.
    [1000, 200, 1120 - 180 - 4, 200],
    [100, 700, 100, 760 - 120 - 4],
    [1119, 759, 1120 - 180 - 4, 760 - 120 - 4],
  ])('at (%i, %i) it sits at left %i, top %i', async (x, y, left, top) => {
    await mountMenu({ x, y });
    expect(menuEl().style.left).toBe(`${left}px`);
    expect(menuEl().style.top).toBe(`${top}px`);
  });

  it('starts 4 px from the left and top when it is larger than the window', async () => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(150);
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(100);
    await mountMenu({ x: 50, y: 50 });
    expect(menuEl().style.left).toBe('4px');
    expect(menuEl().style.top).toBe('4px');
  });

  it('is placed again each time it opens, and when its point moves while open', async () => {
    await mountMenu({ visible: false });
    await wrapper.setProps({ visible: true, x: 10, y: 20 });
    await settle();
    expect([menuEl().style.left, menuEl().style.top]).toEqual(['10px', '20px']);
    await wrapper.setProps({ x: 300, y: 400 });
    await settle();
    expect([menuEl().style.left, menuEl().style.top]).toEqual(['300px', '400px']);
  });
});

describe('WMenuFlyout choosing and closing', () => {
  it('runs an enabled row then asks to close; a disabled row does nothing', async () => {
    const ran = await mountMenu();
    rows()[1].click();
    expect(ran).toEqual([]);
    expect(wrapper.emitted('close')).toBeUndefined();
    rows()[2].click();
    expect(ran).toEqual(['delete']);
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it('closes on a press outside or Escape, not on a press inside, and runs nothing', async () => {
    const ran = await mountMenu();
    rows()[0].dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(wrapper.emitted('close')).toBeUndefined();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2 }));
    expect(wrapper.emitted('close')).toHaveLength(1);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(wrapper.emitted('close')).toHaveLength(1);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(wrapper.emitted('close')).toHaveLength(2);
    expect(ran).toEqual([]);
  });

  it('stops listening once hidden or removed', async () => {
    await mountMenu();
    await wrapper.setProps({ visible: false });
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(wrapper.emitted('close')).toBeUndefined();
    const remove = vi.spyOn(document, 'removeEventListener');
    await wrapper.setProps({ visible: true });
    wrapper.unmount();
    wrapper = undefined;
    expect(remove.mock.calls.map(([type]) => type).sort()).toEqual(['keydown', 'mousedown']);
  });
});

describe('WMenuFlyout keyboard', () => {
  const key = (k, extra = {}) =>
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra }));

  async function openFrom(opener) {
    opener.focus();
    const ran = await mountMenu({ visible: false });
    await wrapper.setProps({ visible: true });
    await settle();
    return ran;
  }

  it('takes the focus, skips disabled rows both ways, and runs the focused row on Enter', async () => {
    const opener = document.body.appendChild(document.createElement('button'));
    const ran = await openFrom(opener);
    expect(document.activeElement).toBe(rows()[0]);
    key('ArrowDown');
    expect(document.activeElement).toBe(rows()[2]);
    key('ArrowDown');
    expect(document.activeElement).toBe(rows()[0]);
    key('ArrowUp');
    expect(document.activeElement).toBe(rows()[2]);
    key('Home');
    expect(document.activeElement).toBe(rows()[0]);
    key('End');
    key('Enter');
    expect(ran).toEqual(['delete']);
    expect(wrapper.emitted('close')).toHaveLength(1);
    opener.remove();
  });

  it.each([
    ['Escape', {}],
    ['Tab', {}],
    // Shift+Tab as WebKitGTK sends it.
    ['Unidentified', { code: 'Tab', shiftKey: true }],
  ])('closes on %s without running anything and gives the focus back', async (k, extra) => {
    const opener = document.body.appendChild(document.createElement('button'));
    const ran = await openFrom(opener);
    key(k, extra);
    expect(wrapper.emitted('close')).toHaveLength(1);
    await wrapper.setProps({ visible: false });
    await settle();
    expect(ran).toEqual([]);
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it('leaves the focus where an entry put it', async () => {
    const opener = document.body.appendChild(document.createElement('button'));
    const elsewhere = document.body.appendChild(document.createElement('input'));
    await openFrom(opener);
    elsewhere.focus();
    await wrapper.setProps({ visible: false });
    await settle();
    expect(document.activeElement).toBe(elsewhere);
    opener.remove();
    elsewhere.remove();
  });
});
