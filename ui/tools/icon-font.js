// Builds the fallback icon font: each code point of icon-map.json gets the Fluent System Icon named
// there, so glyphs given by Segoe Fluent Icons code points still draw where that font is missing.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { Readable } from 'node:stream';
import { fileURLToPath } from 'node:url';
import { SVGIcons2SVGFontStream } from 'svgicons2svgfont';
import svg2ttf from 'svg2ttf';
import ttf2woff2 from 'ttf2woff2';
import { drawnCodePoints } from './ttf-glyphs.js';

export const ICON_FONT_FAMILY = 'Zandell Fluent Icons';
export const ICON_MAP_FILE = fileURLToPath(new URL('./icon-map.json', import.meta.url));

const require = createRequire(import.meta.url);
export const FLUENT_ICONS_DIR = path.join(path.dirname(require.resolve('@fluentui/svg-icons/package.json')), 'icons');

// Fluent icons are drawn on a 20-unit grid (some on 16) with about a unit of margin; one em is 18
// grid units, so at the same font size they come out as large as the Segoe glyphs they stand in for.
// The grid is scaled up so that svg2ttf's rounding to whole font units keeps the curves smooth.
const GRID = 18;
const UNITS_PER_EM = 1000;
const DESCENT = 150;

export async function readIconMap(mapFile = ICON_MAP_FILE) {
  const parsed = JSON.parse(await readFile(mapFile, 'utf8'));
  if (!Array.isArray(parsed.glyphs)) throw new Error(`${mapFile}: no "glyphs" list`);
  const seen = new Set();
  return parsed.glyphs.map((entry, i) => {
    if (typeof entry.cp !== 'string' || !/^[0-9A-Fa-f]{4}$/.test(entry.cp)) {
      throw new Error(`${mapFile}: glyph ${i} has no four-digit hex code point`);
    }
    if (typeof entry.icon !== 'string' || !/^[a-z0-9_]+$/.test(entry.icon)) {
      throw new Error(`${mapFile}: glyph ${entry.cp} names no icon`);
    }
    const codePoint = parseInt(entry.cp, 16);
    if (seen.has(codePoint)) throw new Error(`${mapFile}: code point ${entry.cp} is mapped twice`);
    seen.add(codePoint);
    return { codePoint, icon: entry.icon };
  });
}

// Puts an icon of any grid size in the middle of the em box.
function onCommonGrid(svg, icon) {
  const box = /viewBox="\s*0\s+0\s+(\d+(?:\.\d+)?)\s+(\d+(?:\.\d+)?)\s*"/.exec(svg);
  if (!box) throw new Error(`icon ${icon} has no viewBox`);
  const [w, h] = [Number(box[1]), Number(box[2])];
  const inner = svg.replace(/^[\s\S]*?<svg[^>]*>/, '').replace(/<\/svg>\s*$/, '');
  const dx = (GRID - w) / 2;
  const dy = (GRID - h) / 2;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${GRID}" height="${GRID}" viewBox="0 0 ${GRID} ${GRID}">` +
    `<g transform="translate(${dx} ${dy})">${inner}</g></svg>`
  );
}

async function loadIcon(iconsDir, icon) {
  const file = path.join(iconsDir, `${icon}.svg`);
  let svg;
  try {
    svg = await readFile(file, 'utf8');
  } catch (err) {
    throw new Error(`icon font: no Fluent icon "${icon}" (${file}): ${err.code ?? err.message}`);
  }
  return onCommonGrid(svg, icon);
}

function toSvgFont(glyphs) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const font = new SVGIcons2SVGFontStream({
      fontName: ICON_FONT_FAMILY,
      fontId: 'zandell-fluent-icons',
      fontHeight: UNITS_PER_EM,
      descent: DESCENT,
      normalize: false,
      fixedWidth: true,
      centerHorizontally: false,
      log: () => {},
    });
    font.on('data', (chunk) => chunks.push(chunk));
    font.on('end', () => resolve(Buffer.concat(chunks.map((c) => Buffer.from(c))).toString('utf8')));
    font.on('error', reject);
    for (const { codePoint, icon, svg } of glyphs) {
      const stream = Readable.from([svg]);
      stream.metadata = { name: `u${codePoint.toString(16)}_${icon}`, unicode: [String.fromCodePoint(codePoint)] };
      font.write(stream);
    }
    font.end();
  });
}

/**
 * Builds the font. Fails when an icon is missing or a code point of the map ends up without a
 * drawn glyph, so a broken map stops the build instead of shipping blank icons.
 */
export async function buildIconFont({ mapFile = ICON_MAP_FILE, iconsDir = FLUENT_ICONS_DIR } = {}) {
  const entries = await readIconMap(mapFile);
  const glyphs = await Promise.all(
    entries.map(async (entry) => ({ ...entry, svg: await loadIcon(iconsDir, entry.icon) })),
  );
  const svgFont = await toSvgFont(glyphs);
  const ttf = Buffer.from(svg2ttf(svgFont, { description: ICON_FONT_FAMILY, version: '1.0' }).buffer);
  const drawn = drawnCodePoints(ttf);
  const blank = entries.filter(({ codePoint }) => drawn.get(codePoint) !== true);
  if (blank.length > 0) {
    const list = blank.map(({ codePoint, icon }) => `U+${codePoint.toString(16).toUpperCase()} (${icon})`);
    throw new Error(`icon font: no glyph drawn for ${list.join(', ')}`);
  }
  const woff2 = Buffer.from(ttf2woff2(ttf));
  return { ttf, woff2, codePoints: entries.map((e) => e.codePoint) };
}

export function fontFaceCss(woff2) {
  return (
    `@font-face{font-family:"${ICON_FONT_FAMILY}";font-style:normal;font-weight:400;font-display:block;` +
    `src:url(data:font/woff2;base64,${woff2.toString('base64')}) format("woff2");}\n`
  );
}
