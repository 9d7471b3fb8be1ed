// The photo page's thumbnails in the real window: a shrunk picture keeps its transparency, an animated
// one stays animated, a search typed with X key events never blanks the thumbnails of the records that
// stay listed, and a damaged picture shows the camera glyph without holding back the others.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome, seedThroughHost } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
import { animatedGif } from './support/gif.mjs';
import { gradientPng, halfClearPng } from './support/png.mjs';
import { eventually, openRealWindow, realWindowMissing, settle } from './support/real-window.mjs';
import { decodePng } from './support/screenshots.mjs';

// A WebP whose image chunk says it is 0xfffffff8 bytes long: a size with its top bit set.
const damagedWebp = () => {
  const body = Buffer.concat([Buffer.from('VP8 '), Buffer.from([0xf8, 0xff, 0xff, 0xff]), Buffer.alloc(64, 7)]);
  const head = Buffer.alloc(12);
  head.write('RIFF', 0, 'ascii');
  head.writeUInt32LE(4 + body.length, 4);
  head.write('WEBP', 8, 'ascii');
  return Buffer.concat([head, body]);
};

const PICTURES = {
  'photo clear': ['clear.png', halfClearPng(1600, 900)],
  'moving picture': ['moving.gif', animatedGif(700, 400, [0, 2])],
  ...Object.fromEntries([1, 2, 3, 4].map((n) => [`photo plain ${n}`, [`p${n}.png`, gradientPng(900, 500, [30 * n, 90, 200], [240, 180, 60])]])),
  // The newest, so the first the page asks for: more of them than pictures are made at a time.
  ...Object.fromEntries([1, 2, 3].map((n) => [`album damaged ${n}`, [`broken${n}.webp`, damagedWebp()]])),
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
    // The pane is drawn once the page has started, later on a busy machine.
    await (await w.session.waitFor('.w-navigation-view__item[data-tag="photo"]')).click();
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

  it('shows the camera glyph for each damaged picture, and every sound one', async () => {
    const shown = await w.session.execute(() =>
      Object.fromEntries(
        [...document.querySelectorAll('.card')].map((c) => [
          c.querySelector('.card-title').textContent,
          c.querySelector('img.thumb-img')?.naturalWidth > 0 ? 'picture' : c.querySelector('.thumb-fallback')?.textContent,
        ]),
      ),
    );
    // For a person to look at: ZK_SHOTS names a folder.
    if (process.env.ZK_SHOTS) writeFileSync(join(process.env.ZK_SHOTS, 'photo-damaged.png'), await w.session.screenshot());
    assert.deepEqual(shown, {
      ...Object.fromEntries(Object.keys(PICTURES).map((title) => [title, 'picture'])),
      ...Object.fromEntries([1, 2, 3].map((n) => [`album damaged ${n}`, '📷'])),
    });
  });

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
    // Which cards have their picture, frame by frame, from here until `frames()` takes them.
    const watchFrames = () =>
      w.session.execute(() => {
        const seen = [];
        window.__zkFrames = seen;
        const look = () => {
          if (window.__zkFrames !== seen) return;
          const titles = [...document.querySelectorAll('.card')]
            .filter((c) => c.querySelector('img.thumb-img')?.complete && c.querySelector('img.thumb-img').naturalWidth > 0)
            .map((c) => c.querySelector('.card-title').textContent);
          seen.push({ titles, ring: !!document.querySelector('.loading') });
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      });
    const frames = () =>
      w.session.execute(() => {
        const seen = window.__zkFrames;
        window.__zkFrames = null;
        return seen;
      });
    // The frames in which a card of `titles` stood without its picture: "frame 3: 2 of 5 pictures (the ring)".
    const blankFrames = (seen, titles) =>
      seen
        .map((f, i) => ({ i, missing: titles.filter((t) => !f.titles.includes(t)).length, ring: f.ring }))
        .filter((f) => f.missing > 0)
        .map((f) => `frame ${f.i}: ${titles.length - f.missing} of ${titles.length} pictures${f.ring ? ' (the ring)' : ''}`);
    // The keys, then the list once it shows `expected` (the page may take the last key a moment
    // later); every record listed then was listed all along, its picture on screen in every frame.
    const type = async (keys, expected) => {
      await watchFrames();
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
      const seen = await frames();
      assert.ok(seen.length >= keys.length, `${seen.length} frames seen`);
      assert.deepEqual(blankFrames(seen, expected.titles), [], `of ${seen.length} frames`);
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
