// @vitest-environment node
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildIconFont, fontFaceCss, readIconMap } from './icon-font.js';
import { drawnCodePoints, glyphBounds } from './ttf-glyphs.js';

let scratch;
beforeAll(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), 'kit-icon-font-'));
});
afterAll(async () => {
  await rm(scratch, { recursive: true, force: true });
});

async function mapFile(name, glyphs) {
  const file = path.join(scratch, name);
  await writeFile(file, JSON.stringify({ glyphs }));
  return file;
}

describe('icon font', () => {
  it('draws a glyph for every code point of the icon map', async () => {
    const entries = await readIconMap();
    const { ttf, woff2 } = await buildIconFont();
    const drawn = drawnCodePoints(ttf);
    const missing = entries.filter(({ codePoint }) => drawn.get(codePoint) !== true);
    expect(missing).toEqual([]);
    // woff2 signature "wOF2"
    expect(woff2.subarray(0, 4).toString('latin1')).toBe('wOF2');
    expect(fontFaceCss(woff2)).toMatch(/font-family:"Zandell Fluent Icons".*url\(data:font\/woff2;base64,d09GMg/);
  });

  it('maps nothing beyond the icon map', async () => {
    const entries = await readIconMap();
    const { ttf } = await buildIconFont();
    const mapped = [...drawnCodePoints(ttf).keys()].sort((a, b) => a - b);
    expect(mapped).toEqual(entries.map((e) => e.codePoint).sort((a, b) => a - b));
  });

  it('fails loudly on an icon that does not exist', async () => {
    const file = await mapFile('missing.json', [
      { cp: 'E713', icon: 'settings_20_regular' },
      { cp: 'E714', icon: 'no_such_icon_20_regular' },
    ]);
    await expect(buildIconFont({ mapFile: file })).rejects.toThrow(/no_such_icon_20_regular/);
  });

  it.each([
    ['a code point mapped twice', [{ cp: 'E713', icon: 'settings_20_regular' }, { cp: 'e713', icon: 'info_20_regular' }], /twice/],
    ['a malformed code point', [{ cp: 'U+E713', icon: 'settings_20_regular' }], /code point/],
    ['an entry without icon', [{ cp: 'E713' }], /names no icon/],
  ])('rejects a map with %s', async (_name, glyphs, message) => {
    const file = await mapFile(`bad-${glyphs.length}-${Math.random()}.json`, glyphs);
    await expect(buildIconFont({ mapFile: file })).rejects.toThrow(message);
  });

  it('centres icons of either grid size on the same em box', async () => {
    // one em is 1000 units with 150 below the baseline, so the middle of the em box is (500, 350)
    const file = await mapFile('grids.json', [
      { cp: 'E894', icon: 'dismiss_16_regular' },
      { cp: 'E711', icon: 'dismiss_20_regular' },
    ]);
    const { ttf } = await buildIconFont({ mapFile: file });
    const small = glyphBounds(ttf, 0xe894);
    const large = glyphBounds(ttf, 0xe711);
    for (const box of [small, large]) {
      expect(Math.abs((box.xMin + box.xMax) / 2 - 500)).toBeLessThan(20);
      expect(Math.abs((box.yMin + box.yMax) / 2 - 350)).toBeLessThan(20);
    }
    // the 16-unit icon keeps its smaller size instead of being blown up to the full em
    expect(small.xMax - small.xMin).toBeLessThan(large.xMax - large.xMin);
  });
});
