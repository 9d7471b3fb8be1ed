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

// The bytes of a file as a walk reads them, counting every element read: a walk that stops reads each byte
// a few times at most, one that does not move on would read for ever.
function counted(data) {
  const reads = { n: 0 };
  const limit = 4 * data.length + 64;
  const proxy = new Proxy(data, {
    get(target, key) {
      if (typeof key === 'string' && /^-?\d+$/.test(key) && ++reads.n > limit) throw new Error(`read more than ${limit} bytes of ${data.length}`);
      return Reflect.get(target, key);
    },
  });
  return { proxy, reads };
}

// Same seed, same files, run after run.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

// A damaged copy of `data`: bytes changed, a size field set to a large number (its top bit often set),
// the end cut off, or several of these.
function damage(data, next) {
  let out = Uint8Array.from(data);
  const at = () => Math.floor(next() * out.length);
  const steps = 1 + Math.floor(next() * 3);
  for (let s = 0; s < steps; s += 1) {
    const kind = Math.floor(next() * 4);
    if (kind === 0) {
      out[at()] = Math.floor(next() * 256);
    } else if (kind === 1 || kind === 2) {
      const word = [0x80000000, 0xfffffff8, 0xffffffff, 0x7ffffff0, Math.floor(next() * 2 ** 32)][Math.floor(next() * 5)];
      const where = at();
      const bytes4 = kind === 1 ? be32(word) : le32(word);
      for (let i = 0; i < 4 && where + i < out.length; i += 1) out[where + i] = bytes4[i];
    } else {
      out = out.slice(0, at());
    }
  }
  return out;
}

describe('the picture walks on damaged files', () => {
  const FILES = {
    PNG: png(IHDR, chunk('IDAT', [1, 2, 3]), chunk('IEND')),
    APNG: png(IHDR, chunk('acTL', [...be32(2), ...be32(0)]), chunk('IDAT', [1]), chunk('IEND')),
    GIF: gif(3),
    WebP: webp(['VP8X', [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]], ['ICCP', [1, 2, 3]], ['VP8 ', [1, 2, 3, 4]]),
    'animated WebP': webp(['VP8X', [2, 0, 0, 0, 0, 0, 0, 0, 0, 0]], ['ANIM', [0, 0, 0, 0, 0, 0]], ['ANMF', [1, 2]]),
    JPEG: bytes([0xff, 0xd8, 0xff, 0xe0, 0, 16], 'JFIF', [0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xff, 0xd9]),
  };

  it.each(Object.entries(FILES))('reads a bounded part of every damaged %s and answers', (_, data) => {
    const next = random(0x5eed);
    for (let i = 0; i < 600; i += 1) {
      const damaged = damage(data, next);
      const { proxy } = counted(damaged);
      expect(typeof isAnimated(proxy)).toBe('boolean');
      expect(['image/jpeg', 'image/png']).toContain(thumbnailType(proxy));
    }
  });

  // A size read as a signed number is negative with its top bit set: the walk stood still or went back.
  it.each([
    ['a WebP chunk size of 0xfffffff8', webp(['VP8 ', [1, 2, 3, 4]]), 16, le32(0xfffffff8)],
    ['a WebP chunk size of 0x80000000', webp(['VP8X', [2, 0, 0, 0, 0, 0, 0, 0, 0, 0]], ['ANIM', [0, 0]]), 16, le32(0x80000000)],
    ['a WebP chunk size of 0xffffffff', webp(['VP8L', [1, 2]]), 16, le32(0xffffffff)],
    ['a PNG chunk length of 0xfffffff4', png(IHDR, chunk('IDAT', [1])), 8, be32(0xfffffff4)],
  ])('steps over %s to the end: not animated', (_, data, at, size) => {
    const damaged = Uint8Array.from(data);
    damaged.set(size, at);
    const { proxy, reads } = counted(damaged);
    expect(isAnimated(proxy)).toBe(false);
    expect(reads.n).toBeLessThan(64);
  });
});
