// The photo page's thumbnails in the real window: a shrunk picture keeps its transparency, an animated
// one stays animated, and a search typed with X key events never blanks the thumbnails of the records
// that stay listed.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome, seedThroughHost } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
import { animatedGif } from './support/gif.mjs';
import { gradientPng, halfClearPng } from './support/png.mjs';
import { eventually, openRealWindow, realWindowMissing, settle } from './support/real-window.mjs';
import { decodePng } from './support/screenshots.mjs';

const PICTURES = {
  'photo clear': ['clear.png', halfClearPng(1600, 900)],
  'moving picture': ['moving.gif', animatedGif(700, 400, [0, 2])],
  ...Object.fromEntries([1, 2, 3, 4].map((n) => [`photo plain ${n}`, [`p${n}.png`, gradientPng(900, 500, [30 * n, 90, 200], [240, 180, 60])]])),
};

describe('photo thumbnails in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;

  before(async () => {
    home = makeHome('zk-real-thumbs-');
    await seedThroughHost(home, async (invoke) => {
      for (const [title, [name, bytes]] of Object.entries(PICTURES)) {
        // A second apart, so the list (newest first) has them in one order from run to run.
        await new Promise((r) => setTimeout(r, 1050));
        const { id } = await invoke('create_item', { input: { ...emptyItem(), category: 'photo', title } });
        await invoke('add_file', { itemId: id, fileName: name, bytes: [...bytes] });
      }
    });
    w = await openRealWindow({ home });
    await (await w.session.find('.w-navigation-view__item[data-tag="photo"]')).click();
    await w.session.waitUntil(
      () => w.session.execute(() => [...document.querySelectorAll('.card img.thumb-img')].filter((img) => img.complete && img.naturalWidth > 0).length === 6),
      { what: 'six thumbnails' },
    );
    await settle(w.session);
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  // The thumbnail of a card as the page has it, read back through a canvas: its width, and the colour
  // ([r, g, b, a]) at a point of its left and of its right half.
  const thumbnailOf = (title, times = 1) =>
    w.session.executeAsync(
      `const [title, times, done] = arguments;
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('.card-title').textContent === title);
      const img = card.querySelector('img.thumb-img');
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext('2d');
      const at = (x) => [...g.getImageData(Math.floor(canvas.width * x), Math.floor(canvas.height / 2), 1, 1).data];
      const seen = [];
      const look = () => {
        g.clearRect(0, 0, canvas.width, canvas.height);
        g.drawImage(img, 0, 0);
        seen.push({ left: at(0.25), right: at(0.75) });
        if (seen.length < times) setTimeout(look, 70);
        else done({ width: img.naturalWidth, seen });
      };
      look();`,
      title,
      times,
    );

  it('keeps the transparent half of a large PNG transparent on its shrunk thumbnail', async () => {
    const { width, seen } = await thumbnailOf('photo clear');
    assert.equal(width, 640, 'shrunk');
    assert.deepEqual(seen, [{ left: [30, 90, 200, 255], right: [0, 0, 0, 0] }]);
  });

  it('keeps an animated GIF whole, so it goes on moving', async () => {
    const { width } = await thumbnailOf('moving picture');
    assert.equal(width, 700, 'kept at its own size');
    // Red and blue frames, 0.2 s each: pictures of the card taken one after another show both.
    const img = await w.session.execute(() =>
      [...document.querySelectorAll('.card')].find((c) => c.querySelector('.card-title').textContent === 'moving picture').querySelector('img'),
    );
    const colours = new Set();
    for (let i = 0; i < 30 && colours.size < 2; i += 1) {
      const { width: wide, height, pixels } = decodePng(await img.screenshot());
      const at = (Math.floor(height / 2) * wide + Math.floor(wide / 2)) * 4;
      const [r, , b] = pixels.subarray(at, at + 3);
      if (r > 200 && b < 60) colours.add('red');
      if (b > 200 && r < 60) colours.add('blue');
    }
    assert.deepEqual([...colours].sort(), ['blue', 'red']);
  });

  it('keeps every thumbnail on screen through a search typed key by key', async () => {
    // Counts camera glyphs drawn in any card from here on.
    await w.session.execute(() => {
      window.__zkBlanked = [];
      new MutationObserver((records) => {
        for (const r of records) {
          for (const n of r.addedNodes) {
            if (n.nodeType !== 1) continue;
            for (const f of [n, ...n.querySelectorAll('*')].filter((e) => e.classList.contains('thumb-fallback'))) window.__zkBlanked.push(f.closest('.card')?.querySelector('.card-title')?.textContent);
          }
        }
      }).observe(document.querySelector('.page-scroll'), { childList: true, subtree: true });
      document.querySelector('.search-input input').focus();
    });
    // The keys, then the list once it shows `expected`: the page may take the last key a moment later.
    const type = async (keys, expected) => {
      for (const key of keys) {
        await w.xdotool('key', '--clearmodifiers', key);
        await w.session.waitUntil(() => w.session.execute(() => !document.querySelector('.loading')), { what: 'the list to load' });
      }
      await settle(w.session);
      const listed = () =>
        w.session.execute(() => ({
          titles: [...document.querySelectorAll('.card-title')].map((t) => t.textContent).sort(),
          pictures: document.querySelectorAll('.card img.thumb-img').length,
        }));
      await eventually(listed, expected);
    };
    const plain = [1, 2, 3, 4].map((n) => `photo plain ${n}`);
    await type(['p', 'h', 'o', 't', 'o'], { titles: ['photo clear', ...plain], pictures: 5 });
    // The moving picture is filtered out here, so the picture stays the same from run to run.
    await w.shoot('photo-thumbs', { mask: ['.card-date'], blur: true });
    await w.session.execute(() => document.querySelector('.search-input input').focus());
    await type(['space', 'p', 'l'], { titles: plain, pictures: 4 });
    assert.deepEqual(await w.session.execute(() => window.__zkBlanked), []);
    assert.deepEqual(await w.pageErrors(), []);
  });
});
