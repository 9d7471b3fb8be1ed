// Real-window screenshots compared with the reference pictures kept in tests/e2e/reference/.
// A pixel differs when one channel is off by more than TOLERANCE; a picture fails when more than
// ALLOWED_FRACTION of its pixels differ (or its size changed), and then a difference image
// (differing pixels red over a faded copy) is written beside it as <name>.diff.png.
// ZK_UPDATE_SCREENSHOTS=1 (./dev test --update-screenshots) writes the references instead
// (those that differ, or are new).
import { appendFileSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { ROOT, SCREENSHOTS } from './host.mjs';
import { PNG_SIGNATURE, pngFile } from './png.mjs';

export const REAL_SCREENSHOTS = join(SCREENSHOTS, 'real');
export const REFERENCES = join(ROOT, 'tests', 'e2e', 'reference');
export const TOLERANCE = 16;
export const ALLOWED_FRACTION = 0.0002;
export const updating = () => process.env.ZK_UPDATE_SCREENSHOTS === '1';
// The pictures an update run took, one name a line: ./dev removes the references not among them.
export const WRITTEN = 'updated-references.txt';

// 8-bit RGB or RGBA, not interlaced: what WebKit and ImageMagick write. Gives RGBA pixels.
export function decodePng(buffer) {
  if (!buffer.subarray(0, 8).equals(PNG_SIGNATURE)) throw new Error('not a PNG');
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('ascii', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Error(`unsupported PNG (depth ${depth}, colour ${colour})`);
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i += 1) {
      const a = i >= channels ? row[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = (row[i] + add) & 0xff;
    }
    for (let x = 0; x < width; x += 1) {
      const to = (y * width + x) * 4;
      const from = x * channels;
      out[to] = row[from];
      out[to + 1] = row[from + 1];
      out[to + 2] = row[from + 2];
      out[to + 3] = channels === 4 ? row[from + 3] : 255;
    }
    previous = row;
  }
  return { width, height, pixels: out };
}

export function encodePng({ width, height, pixels }) {
  const raw = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y += 1) pixels.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  return pngFile(width, height, 6, raw);
}

// Paints rectangles ({x, y, width, height} in pixels) a flat grey: text that changes with the
// clock or the run, kept out of the comparison.
export function mask(image, rects) {
  for (const r of rects) {
    const x0 = Math.max(0, Math.floor(r.x));
    const y0 = Math.max(0, Math.floor(r.y));
    const x1 = Math.min(image.width, Math.ceil(r.x + r.width));
    const y1 = Math.min(image.height, Math.ceil(r.y + r.height));
    for (let y = y0; y < y1; y += 1) {
      for (let x = x0; x < x1; x += 1) image.pixels.writeUInt32BE(0x808080ff, (y * image.width + x) * 4);
    }
  }
  return image;
}

// { differing, fraction, diff } where diff is the difference image, or null when sizes differ.
export function compareImages(actual, expected) {
  if (actual.width !== expected.width || actual.height !== expected.height) return { differing: Infinity, fraction: 1, diff: null };
  const diff = Buffer.alloc(actual.pixels.length);
  let differing = 0;
  for (let i = 0; i < actual.pixels.length; i += 4) {
    let off = 0;
    for (let c = 0; c < 4; c += 1) off = Math.max(off, Math.abs(actual.pixels[i + c] - expected.pixels[i + c]));
    if (off > TOLERANCE) {
      differing += 1;
      diff.writeUInt32BE(0xff0000ff, i);
    } else {
      const grey = 200 + Math.round((actual.pixels[i] + actual.pixels[i + 1] + actual.pixels[i + 2]) / 3 / 5);
      diff[i] = diff[i + 1] = diff[i + 2] = grey;
      diff[i + 3] = 255;
    }
  }
  return { differing, fraction: differing / (actual.width * actual.height), diff: { width: actual.width, height: actual.height, pixels: diff } };
}

// Writes the picture to build/test-output/screenshots/real/<name>.png and compares it with its
// reference. Returns a failure text, or null when it matches (or the references are being
// written).
// `rects` ({x, y, width, height}) are painted grey first, for what no style can hide; the options
// (output, references) replace where pictures and references live (for the comparison's own tests).
export function checkScreenshot(name, png, rects = [], { output = REAL_SCREENSHOTS, references = REFERENCES } = {}) {
  mkdirSync(output, { recursive: true });
  const image = mask(decodePng(png), rects);
  const file = join(output, `${name}.png`);
  const diffFile = join(output, `${name}.diff.png`);
  writeFileSync(file, encodePng(image));
  rmSync(diffFile, { force: true });
  const reference = join(references, `${name}.png`);
  if (updating()) {
    // A reference that still matches stays as it is, so an update shows only real changes.
    appendFileSync(join(output, WRITTEN), `${name}.png\n`);
    mkdirSync(references, { recursive: true });
    const same = existsSync(reference) && compareImages(image, decodePng(readFileSync(reference))).fraction <= ALLOWED_FRACTION;
    if (!same) copyFileSync(file, reference);
    return null;
  }
  if (!existsSync(reference)) return `${name}: no reference picture ${reference} (./dev test --update-screenshots writes it)`;
  const { differing, fraction, diff } = compareImages(image, decodePng(readFileSync(reference)));
  if (fraction <= ALLOWED_FRACTION) return null;
  if (diff) writeFileSync(diffFile, encodePng(diff));
  return diff
    ? `${name}: ${differing} pixels (${(fraction * 100).toFixed(3)} %) differ from ${reference}; see ${diffFile}`
    : `${name}: the size changed from the reference ${reference}`;
}
