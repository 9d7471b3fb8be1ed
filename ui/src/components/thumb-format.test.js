// Which pictures may be shrunk, and into what: the small fixtures are real file heads, built byte by byte.
import { describe, expect, it } from 'vitest';
import { isAnimated, thumbnailType } from './thumb-format.js';

const bytes = (...parts) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const be32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const le32 = (n) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255];
const chunk = (type, data = []) => [...be32(data.length), ...bytes(type), ...data, 0, 0, 0, 0];

const PNG = [0x89, 'PNG\r\n\x1a\n'];
const png = (...chunks) => bytes(...PNG, ...chunks.flat());
const IHDR = chunk('IHDR', [...be32(2), ...be32(2), 8, 6, 0, 0, 0]);

// A GIF of `frames` 1x1 images with a two-colour global table, each behind a graphic control extension.
function gif(frames) {
  const frame = [0x21, 0xf9, 4, 0, 10, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0];
  return bytes('GIF89a', [1, 0, 1, 0, 0x80, 0, 0], [0, 0, 0, 255, 255, 255], ...Array(frames).fill(frame), [0x3b]);
}

const webp = (...chunks) => {
  const body = chunks.flatMap(([type, data]) => [...bytes(type), ...le32(data.length), ...data]);
  return bytes('RIFF', le32(4 + body.length), 'WEBP', body);
};

describe('isAnimated', () => {
  it.each([
    ['a still PNG', png(IHDR, chunk('IDAT', [1, 2, 3]), chunk('IEND')), false],
    ['an APNG (acTL before the image data)', png(IHDR, chunk('acTL', [...be32(2), ...be32(0)]), chunk('IDAT', [1])), true],
    ['a PNG with acTL only after its image data', png(IHDR, chunk('IDAT', [1]), chunk('acTL', [...be32(2), ...be32(0)])), false],
    ['a GIF of one frame', gif(1), false],
    ['a GIF of three frames', gif(3), true],
    ['a still WebP', webp(['VP8 ', [1, 2, 3, 4]]), false],
    ['an animated WebP', webp(['VP8X', [2, 0, 0, 0, 0, 0, 0, 0, 0, 0]], ['ANIM', [0, 0, 0, 0, 0, 0]]), true],
    ['a JPEG', bytes([0xff, 0xd8, 0xff, 0xe0], 'JFIF'), false],
    ['a cut-off GIF head', bytes('GIF89a', [1, 0]), false],
  ])('%s: %s', (_, data, animated) => {
    expect(isAnimated(data)).toBe(animated);
  });
});

describe('thumbnailType', () => {
  it.each([
    ['a JPEG', bytes([0xff, 0xd8, 0xff, 0xe1]), 'image/jpeg'],
    ['a PNG, which may hold transparency', png(IHDR), 'image/png'],
    ['a WebP', webp(['VP8L', [0]]), 'image/png'],
    ['a BMP', bytes('BM', [0, 0]), 'image/png'],
  ])('shrinks %s into %s', (_, data, type) => {
    expect(thumbnailType(data)).toBe(type);
  });
});
