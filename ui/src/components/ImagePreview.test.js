import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import ImagePreview from './ImagePreview.vue';

const URL_ = 'data:image/png;base64,iVBORw0KGgo=';
let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

describe('ImagePreview', () => {
  it('closes on Escape, with the focus on its close button meanwhile and back on the opener afterwards', async () => {
    const opener = document.body.appendChild(document.createElement('button'));
    opener.focus();
    wrapper = mount(ImagePreview, { props: { url: URL_, name: 'a.png' }, attachTo: document.body });
    expect(document.activeElement.classList.contains('preview-close')).toBe(true);
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    expect(wrapper.emitted('close')).toHaveLength(1);
    wrapper.unmount();
    wrapper = undefined;
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it('dims the whole window from <body>, not just the part of the page it was opened in', () => {
    const column = document.body.appendChild(document.createElement('div'));
    wrapper = mount(ImagePreview, { props: { url: URL_, name: 'a.png' }, attachTo: column });
    const mask = document.querySelector('.preview-mask');
    expect(mask.parentElement).toBe(document.body);
    expect(column.contains(mask)).toBe(false);
    wrapper.unmount();
    wrapper = undefined;
    expect(document.querySelector('.preview-mask')).toBeNull();
    column.remove();
  });

  it('ignores other keys and stops listening once gone', async () => {
    wrapper = mount(ImagePreview, { props: { url: URL_, name: 'a.png' }, attachTo: document.body });
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(wrapper.emitted('close')).toBeUndefined();
    const gone = wrapper;
    wrapper.unmount();
    wrapper = undefined;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(gone.emitted('close')).toBeUndefined();
  });
});
