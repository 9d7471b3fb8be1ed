// What a thumbnail may be made of a picture without losing what the picture shows: an animated picture is
// kept as it is (a canvas holds one frame), and one that may hold transparency is shrunk into PNG, never
// JPEG, which has no alpha and would draw the clear parts black.
//
// The bytes are whatever was attached, damaged files included: every walk below moves forward on each step
// and stops at the end of the bytes, whatever a size field says.

const ascii = (bytes, at, text) => at >= 0 && at + text.length <= bytes.length && [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));
// Sizes are unsigned 32-bit numbers (`>>> 0`: a size with its top bit set is large, never negative). Read
// past the end, a byte is undefined and counts as 0.
const u32be = (bytes, at) => ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
const u32le = (bytes, at) => (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;

// The starts of the chunks of a file made of [head of `headSize` bytes][data]..., from `at` on, as long as
// a whole head lies within the bytes; `next` gives where the chunk after the one at `at` starts.
function* chunks(bytes, at, headSize, next) {
  while (at + headSize <= bytes.length) {
    yield at;
    const after = next(at);
    if (!(after > at)) return;
    at = after;
  }
}

// A PNG chunk: length (big-endian), type, data, CRC.
const pngNext = (bytes) => (at) => at + 12 + u32be(bytes, at);
// A RIFF chunk: type, length (little-endian), data padded to an even length.
const riffNext = (bytes) => (at) => {
  const size = u32le(bytes, at + 4);
  return at + 8 + size + (size % 2);
};

// A GIF with more than one image, a PNG with an animation control chunk (APNG), a WebP with an ANIM chunk.
export function isAnimated(bytes) {
  if (ascii(bytes, 0, 'GIF8')) return gifFrames(bytes) > 1;
  if (ascii(bytes, 0, '\x89PNG')) {
    for (const at of chunks(bytes, 8, 8, pngNext(bytes))) {
      if (ascii(bytes, at + 4, 'acTL')) return true;
      if (ascii(bytes, at + 4, 'IDAT')) return false;
    }
    return false;
  }
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP')) {
    for (const at of chunks(bytes, 12, 8, riffNext(bytes))) {
      if (ascii(bytes, at, 'ANIM')) return true;
    }
  }
  return false;
}

// Image descriptors of a GIF, counted by walking its blocks; two are enough to know.
function gifFrames(bytes) {
  const end = bytes.length;
  let at = 13;
  if (bytes[10] & 0x80) at += 3 * 2 ** ((bytes[10] & 7) + 1);
  let frames = 0;
  // Sub-blocks: a length byte and that many bytes, up to a length of 0. Each step moves at least one byte.
  const skipBlocks = () => {
    while (at < end && bytes[at] !== 0) at += bytes[at] + 1;
    at += 1;
  };
  while (at < end && frames < 2) {
    const kind = bytes[at];
    if (kind === 0x2c) {
      if (at + 10 > end) break;
      frames += 1;
      const packed = bytes[at + 9];
      at += 10;
      if (packed & 0x80) at += 3 * 2 ** ((packed & 7) + 1);
      at += 1; // the LZW code size
      skipBlocks();
    } else if (kind === 0x21) {
      at += 2;
      skipBlocks();
    } else {
      break;
    }
  }
  return frames;
}

// The type a shrunk thumbnail is written in, by what the bytes are (the name may say otherwise): a JPEG
// has no transparency to lose.
export const thumbnailType = (bytes) => (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff ? 'image/jpeg' : 'image/png');
