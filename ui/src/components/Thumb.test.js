import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import Thumb from './Thumb.vue';
import { forgetThumbnails } from './thumb-cache.js';
import { installBridge, reject, removeBridge } from './testing/mock-bridge.js';
import { installIntersections } from './testing/observers.js';

let wrapper;
let screen;
beforeEach(() => {
  screen = installIntersections();
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  removeBridge();
  screen.restore();
  forgetThumbnails();
});

const file = (id, name, mime) => ({ id, item_id: 1, file_name: name, mime_type: mime, file_size: 3, is_encrypted: false });
const DATA_URL = 'data:image/png;base64,iVBORw0KGgo=';

async function mountThumb(handlers) {
  const bridge = installBridge(handlers);
  wrapper = mount(Thumb, { props: { itemId: 1 } });
  await flushPromises();
  screen.showAll();
  await flushPromises();
  return bridge;
}

async function mountThumbFor(itemId) {
  wrapper = mount(Thumb, { props: { itemId } });
  await flushPromises();
  screen.showAll();
  await flushPromises();
}

describe('Thumb', () => {
  it('shows the first image attachment in the order of the reply', async () => {
    const bridge = await mountThumb({
      list_files: () => [file(5, 'a.pdf', 'application/pdf'), file(8, 'b.png', 'image/png'), file(2, 'c.jpg', 'image/jpeg')],
      read_file_base64: () => DATA_URL,
    });
    expect(bridge.argsOf('list_files')).toEqual([{ itemId: 1 }]);
    expect(bridge.argsOf('read_file_base64')).toEqual([{ fileId: 8 }]);
    expect(wrapper.find('img.thumb-img').attributes('src')).toBe(DATA_URL);
    expect(wrapper.find('.thumb-fallback').exists()).toBe(false);
  });

  it.each([
    ['no image attachment', { list_files: () => [file(5, 'a.pdf', 'application/pdf')] }, []],
    ['a failed list', { list_files: reject('应用未解锁') }, []],
    ['a failed read', { list_files: () => [file(8, 'b.png', 'image/png')], read_file_base64: reject('解密失败，密钥可能不正确') }, [{ fileId: 8 }]],
  ])('keeps the camera glyph after %s', async (_, handlers, reads) => {
    const bridge = await mountThumb(handlers);
    expect(wrapper.find('img').exists()).toBe(false);
    expect(wrapper.find('.thumb-fallback').text()).toBe('📷');
    expect(bridge.argsOf('read_file_base64')).toEqual(reads);
  });

  it('goes back to the glyph when the picture cannot be decoded', async () => {
    await mountThumb({ list_files: () => [file(8, 'b.png', 'image/png')], read_file_base64: () => DATA_URL });
    await wrapper.find('img').trigger('error');
    expect(wrapper.find('img').exists()).toBe(false);
    expect(wrapper.find('.thumb-fallback').exists()).toBe(true);
  });

  it('reads nothing until the card comes near the screen', async () => {
    const bridge = installBridge({ list_files: () => [file(8, 'b.png', 'image/png')], read_file_base64: () => DATA_URL });
    wrapper = mount(Thumb, { props: { itemId: 1 } });
    await flushPromises();
    expect(bridge.commands()).toEqual([]);
    screen.show(wrapper.find('.thumb').element);
    await flushPromises();
    expect(bridge.commands()).toEqual(['list_files', 'read_file_base64']);
    expect(wrapper.find('img.thumb-img').attributes()).toMatchObject({ src: DATA_URL, loading: 'lazy', decoding: 'async' });
  });

  it('reads an attachment once for the page, however often cards of it are built again', async () => {
    const bridge = installBridge({ list_files: () => [file(8, 'b.png', 'image/png')], read_file_base64: () => DATA_URL });
    for (let i = 0; i < 3; i += 1) {
      wrapper?.unmount();
      wrapper = mount(Thumb, { props: { itemId: 1 } });
      await flushPromises();
      screen.showAll();
      await flushPromises();
      expect(wrapper.find('img.thumb-img').attributes('src')).toBe(DATA_URL);
    }
    // The attachments of the record are asked each time (one may have been added), the picture only once.
    expect(bridge.argsOf('list_files')).toHaveLength(3);
    expect(bridge.argsOf('read_file_base64')).toEqual([{ fileId: 8 }]);
  });

  it('shows a record its last thumbnail at once when its card is built again, and follows what the record has now', async () => {
    let files = [file(8, 'b.png', 'image/png')];
    installBridge({ list_files: () => files, read_file_base64: () => DATA_URL });
    await mountThumbFor(1);
    const first = wrapper.find('img.thumb-img').attributes('src');
    // Built again, as by the next search keystroke: before any answer, and before it is even near the screen.
    wrapper.unmount();
    wrapper = mount(Thumb, { props: { itemId: 1 } });
    expect(wrapper.find('img.thumb-img').attributes('src')).toBe(first);
    expect(wrapper.find('.thumb-fallback').exists()).toBe(false);
    // Its picture was deleted meanwhile: once asked, the card says so.
    files = [];
    screen.showAll();
    await flushPromises();
    expect(wrapper.find('.thumb-fallback').exists()).toBe(true);
    // Another record never borrows it.
    wrapper.unmount();
    wrapper = mount(Thumb, { props: { itemId: 2 } });
    expect(wrapper.find('img').exists()).toBe(false);
  });

  it('tries a failed read again at the next card instead of keeping the failure', async () => {
    let fail = true;
    const bridge = installBridge({
      list_files: () => [file(8, 'b.png', 'image/png')],
      read_file_base64: () => (fail ? Promise.reject('读取失败') : DATA_URL),
    });
    wrapper = mount(Thumb, { props: { itemId: 1 } });
    await flushPromises();
    screen.showAll();
    await flushPromises();
    expect(wrapper.find('img').exists()).toBe(false);
    fail = false;
    wrapper.unmount();
    wrapper = mount(Thumb, { props: { itemId: 1 } });
    await flushPromises();
    screen.showAll();
    await flushPromises();
    expect(wrapper.find('img.thumb-img').attributes('src')).toBe(DATA_URL);
    expect(bridge.argsOf('read_file_base64')).toHaveLength(2);
  });
});

describe('Thumb reading', () => {
  it('reads at most two pictures at a time, and every one in the end', async () => {
    const pendingReads = [];
    let most = 0;
    const bridge = installBridge({
      list_files: ({ itemId }) => [file(itemId * 10, 'p.png', 'image/png')],
      read_file_base64: () =>
        new Promise((resolve) => {
          pendingReads.push(() => resolve(DATA_URL));
          most = Math.max(most, pendingReads.length);
        }),
    });
    const thumbs = [1, 2, 3, 4, 5].map((id) => mount(Thumb, { props: { itemId: id } }));
    await flushPromises();
    screen.showAll();
    await flushPromises();
    expect(pendingReads).toHaveLength(2);
    while (pendingReads.length > 0) {
      pendingReads.shift()();
      await flushPromises();
    }
    expect(most).toBe(2);
    expect(bridge.argsOf('read_file_base64').map((a) => a.fileId)).toEqual([10, 20, 30, 40, 50]);
    for (const t of thumbs) {
      expect(t.find('img.thumb-img').attributes('src')).toBe(DATA_URL);
      t.unmount();
    }
  });

  it('keeps a picture in hand until its worker has made the small one, each in a worker of its own', async () => {
    // A stand-in for the page's workers: each post waits until the test answers it.
    const posts = [];
    const made = [];
    class FakeWorker {
      constructor() {
        made.push(this);
      }
      postMessage(data) {
        posts.push({ worker: this, data });
      }
      terminate() {}
    }
    const saved = { Worker: globalThis.Worker, OffscreenCanvas: globalThis.OffscreenCanvas, create: URL.createObjectURL };
    globalThis.Worker = FakeWorker;
    globalThis.OffscreenCanvas = class {};
    URL.createObjectURL = (blob) => `blob:${blob.size}`;
    try {
      const bridge = installBridge({
        list_files: ({ itemId }) => [file(itemId * 10, 'p.png', 'image/png')],
        read_file_base64: ({ fileId }) => `${DATA_URL}#${fileId}`,
      });
      const thumbs = [1, 2, 3].map((id) => mount(Thumb, { props: { itemId: id } }));
      await flushPromises();
      screen.showAll();
      await flushPromises();
      // Two pictures read and handed to two workers; the third is not read while they work.
      expect(bridge.argsOf('read_file_base64').map((a) => a.fileId)).toEqual([10, 20]);
      expect(posts.map((p) => p.data.dataUrl)).toEqual([`${DATA_URL}#10`, `${DATA_URL}#20`]);
      expect(new Set(posts.map((p) => p.worker)).size).toBe(2);
      posts[0].worker.onmessage({ data: { blob: { size: 7 } } });
      await flushPromises();
      // The freed worker takes the third picture.
      expect(bridge.argsOf('read_file_base64').map((a) => a.fileId)).toEqual([10, 20, 30]);
      expect(posts[2].worker).toBe(posts[0].worker);
      posts[1].worker.onmessage({ data: { blob: { size: 8 } } });
      posts[2].worker.onmessage({ data: { blob: { size: 9 } } });
      await flushPromises();
      expect(made).toHaveLength(2);
      expect(thumbs.map((t) => t.find('img.thumb-img').attributes('src'))).toEqual(['blob:7', 'blob:8', 'blob:9']);
      for (const t of thumbs) t.unmount();
    } finally {
      globalThis.Worker = saved.Worker;
      globalThis.OffscreenCanvas = saved.OffscreenCanvas;
      URL.createObjectURL = saved.create;
    }
  });

  it('gives up a picture its worker does not make, or cannot: only that card shows the glyph, and the next picture takes its place', async () => {
    const posts = [];
    const made = [];
    class FakeWorker {
      constructor() {
        made.push(this);
        this.ended = false;
      }
      postMessage(data) {
        posts.push({ worker: this, data });
      }
      terminate() {
        this.ended = true;
      }
    }
    const saved = { Worker: globalThis.Worker, OffscreenCanvas: globalThis.OffscreenCanvas, create: URL.createObjectURL };
    globalThis.Worker = FakeWorker;
    globalThis.OffscreenCanvas = class {};
    URL.createObjectURL = (blob) => `blob:${blob.size}`;
    vi.useFakeTimers();
    try {
      const bridge = installBridge({
        list_files: ({ itemId }) => [file(itemId * 10, 'p.webp', 'image/webp')],
        read_file_base64: ({ fileId }) => `${DATA_URL}#${fileId}`,
      });
      const thumbs = [1, 2, 3, 4].map((id) => mount(Thumb, { props: { itemId: id } }));
      await flushPromises();
      screen.showAll();
      await flushPromises();
      expect(posts.map((p) => p.data.dataUrl)).toEqual([`${DATA_URL}#10`, `${DATA_URL}#20`]);
      // The second picture is damaged and its worker says so; the first one's worker never answers.
      posts[1].worker.onmessage({ data: { error: 'The source image could not be decoded.' } });
      await flushPromises();
      expect(posts[2].data.dataUrl).toBe(`${DATA_URL}#30`);
      posts[2].worker.onmessage({ data: { blob: { size: 3 } } });
      await flushPromises();
      expect(posts[3].data.dataUrl).toBe(`${DATA_URL}#40`);
      posts[3].worker.onmessage({ data: { blob: { size: 4 } } });
      await flushPromises();
      vi.advanceTimersByTime(60_000);
      await flushPromises();
      expect(posts[0].worker.ended).toBe(true);
      const shown = () => thumbs.map((t) => t.element.querySelector('img.thumb-img')?.getAttribute('src') ?? t.find('.thumb-fallback').text());
      expect(shown()).toEqual(['📷', '📷', 'blob:3', 'blob:4']);
      // Built again, a picture that could not be made is not read again; the stalled worker takes no other.
      thumbs.push(mount(Thumb, { props: { itemId: 2 } }), mount(Thumb, { props: { itemId: 5 } }));
      await flushPromises();
      screen.showAll();
      await flushPromises();
      expect(bridge.argsOf('read_file_base64').map((a) => a.fileId)).toEqual([10, 20, 30, 40, 50]);
      expect(posts[4].worker).not.toBe(posts[0].worker);
      for (const t of thumbs) t.unmount();
    } finally {
      vi.useRealTimers();
      globalThis.Worker = saved.Worker;
      globalThis.OffscreenCanvas = saved.OffscreenCanvas;
      URL.createObjectURL = saved.create;
    }
  });
});
