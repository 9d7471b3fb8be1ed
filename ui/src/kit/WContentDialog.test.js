import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import WContentDialog from './WContentDialog.vue';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

async function mountDialog(props) {
  wrapper = mount(WContentDialog, {
    props: { open: true, title: '删除确认', ...props },
    slots: props.content === undefined ? { default: '<p class="body">确定删除吗？</p>' } : {},
    attachTo: document.body,
  });
  await nextTick();
  await nextTick();
  return wrapper;
}

const dialogEl = () => wrapper.find('dialog').element;

describe('WContentDialog default button', () => {
  it.each([
    ['close', '.w-content-dialog__close'],
    ['primary', '.w-content-dialog__primary'],
  ])('draws the %s button as accent and gives it the focus', async (defaultButton, selector) => {
    await mountDialog({ primaryButtonText: '删除', closeButtonText: '取消', defaultButton });
    expect(dialogEl().open).toBe(true);
    const button = wrapper.find(selector);
    expect(button.classes()).toContain('w-button--accent');
    expect(document.activeElement).toBe(button.element);
    const others = wrapper.findAll('.w-content-dialog__button').filter((b) => b.element !== button.element);
    for (const other of others) expect(other.classes()).toContain('w-button--standard');
  });

  it('shows only the buttons that have a text', async () => {
    await mountDialog({ closeButtonText: '确定', defaultButton: 'close' });
    expect(wrapper.findAll('.w-content-dialog__button').map((b) => b.text())).toEqual(['确定']);
  });
});

describe('WContentDialog events', () => {
  it.each([
    ['.w-content-dialog__primary', 'primary-click'],
    ['.w-content-dialog__close', 'close-click'],
  ])('a press on %s emits %s, then asks to close', async (selector, event) => {
    await mountDialog({ primaryButtonText: '删除', closeButtonText: '取消', defaultButton: 'close' });
    await wrapper.find(selector).trigger('click');
    expect(wrapper.emitted(event)).toHaveLength(1);
    expect(wrapper.emitted('update:open')).toEqual([[false]]);
    const other = event === 'primary-click' ? 'close-click' : 'primary-click';
    expect(wrapper.emitted(other)).toBeUndefined();
  });

  it('stays open until the parent closes it', async () => {
    await mountDialog({ closeButtonText: '确定', defaultButton: 'close' });
    await wrapper.find('.w-content-dialog__close').trigger('click');
    expect(dialogEl().open).toBe(true);
    await wrapper.setProps({ open: false });
    expect(dialogEl().open).toBe(false);
    await wrapper.setProps({ open: true });
    await nextTick();
    expect(dialogEl().open).toBe(true);
  });

  it('treats Escape as the close button and never closes by itself', async () => {
    await mountDialog({ primaryButtonText: '删除', closeButtonText: '取消', defaultButton: 'close' });
    const cancel = new Event('cancel', { cancelable: true });
    dialogEl().dispatchEvent(cancel);
    expect(cancel.defaultPrevented).toBe(true);
    expect(wrapper.emitted('close-click')).toHaveLength(1);
    expect(wrapper.emitted('primary-click')).toBeUndefined();
  });

  it.each([
    ['it has no close button', { primaryButtonText: '继续', defaultButton: 'primary' }],
    ['it must be answered by its button', { closeButtonText: '确定', defaultButton: 'close', closeOnEscape: false }],
  ])('ignores Escape when %s', async (_, props) => {
    await mountDialog(props);
    dialogEl().dispatchEvent(new Event('cancel', { cancelable: true }));
    expect(wrapper.emitted('update:open')).toBeUndefined();
    expect(dialogEl().open).toBe(true);
  });

  it('does not fire a disabled primary button', async () => {
    await mountDialog({ primaryButtonText: '删除', closeButtonText: '取消', isPrimaryButtonEnabled: false });
    expect(wrapper.find('.w-content-dialog__primary').attributes('disabled')).toBeDefined();
  });
});

describe('WContentDialog content text', () => {
  it('shows each line as its own row and an empty line as an empty row', async () => {
    await mountDialog({ content: '第一行\n\n第三行', closeButtonText: '确定' });
    const rows = wrapper.findAll('.w-content-dialog__line').map((r) => r.element.textContent);
    expect(rows).toEqual(['第一行', '\u00a0', '第三行']);
  });
});

describe('WContentDialog keys from before it opened', () => {
  const keypress = (target) => {
    const event = new KeyboardEvent('keypress', { key: 'Enter', bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event.defaultPrevented;
  };

  it('does not let the Enter that opened it press the default button', async () => {
    await mountDialog({ closeButtonText: '确定', defaultButton: 'close' });
    const button = wrapper.find('.w-content-dialog__close').element;
    expect(keypress(button)).toBe(true);
    // once that key is released, a fresh Enter works as usual
    button.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', bubbles: true }));
    expect(keypress(button)).toBe(false);
  });

  it('honours an Enter pressed inside the open dialog', async () => {
    await mountDialog({ closeButtonText: '确定', defaultButton: 'close' });
    const button = wrapper.find('.w-content-dialog__close').element;
    button.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(keypress(button)).toBe(false);
  });
});

describe('WContentDialog focus on closing', () => {
  // `opener` had the focus when the dialog opened; `owner` is where the owner's "closed" handler puts it.
  it.each([
    ['gives it back to what had it when nothing else takes it', { opener: true, owner: false }, 'opener'],
    ['leaves it where the owner put it on "closed"', { opener: true, owner: true }, 'owner'],
    ['leaves it nowhere when nothing had it', { opener: false, owner: false }, 'body'],
  ])('%s', async (_, { opener, owner }, expected) => {
    const outside = { opener: document.createElement('button'), owner: document.createElement('input') };
    for (const [id, el] of Object.entries(outside)) {
      el.id = id;
      document.body.append(el);
    }
    if (opener) outside.opener.focus();
    else document.activeElement?.blur();
    wrapper = mount(WContentDialog, {
      props: { open: false, closeButtonText: '确定', defaultButton: 'close', onClosed: owner ? () => outside.owner.focus() : undefined },
      attachTo: document.body,
    });
    await wrapper.setProps({ open: true });
    await nextTick();
    expect(document.activeElement).toBe(wrapper.find('.w-content-dialog__close').element);
    await wrapper.setProps({ open: false });
    await nextTick();
    expect(wrapper.emitted('closed')).toHaveLength(1);
    expect(document.activeElement.id || 'body').toBe(expected);
    for (const el of Object.values(outside)) el.remove();
  });
});
