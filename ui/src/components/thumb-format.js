// What a thumbnail may be made of a picture without losing what the picture shows: an animated picture is
// kept as it is (a canvas holds one frame), and one that may hold transparency is shrunk into PNG, never
// JPEG, which has no alpha and would draw the clear parts black.

const ascii = (bytes, at, text) => [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));
const u32 = (bytes, at) => ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;

// A GIF with more than one image, a PNG with an animation control chunk (APNG), a WebP with an ANIM chunk.
export function isAnimated(bytes) {
  if (ascii(bytes, 0, 'GIF8')) return gifFrames(bytes) > 1;
  if (ascii(bytes, 0, '\x89PNG')) {
    for (let at = 8; at + 8 <= bytes.length; at += 12 + u32(bytes, at)) {
      if (ascii(bytes, at + 4, 'acTL')) return true;
      if (ascii(bytes, at + 4, 'IDAT')) return false;
    }
    return false;
  }
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP')) {
    for (let at = 12; at + 8 <= bytes.length; ) {
      if (ascii(bytes, at, 'ANIM')) return true;
      const size = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) | (bytes[at + 7] << 24);
      at += 8 + size + (size & 1);
    }
  }
  return false;
}

// Image descriptors of a GIF, counted by walking its blocks; two are enough to know.
function gifFrames(bytes) {
  let at = 13;
  if (bytes[10] & 0x80) at += 3 * 2 ** ((bytes[10] & 7) + 1);
  let frames = 0;
  const skipBlocks = () => {
    while (at < bytes.length && bytes[at] !== 0) at += bytes[at] + 1;
    at += 1;
  };
  while (at < bytes.length && frames < 2) {
    const kind = bytes[at];
    if (kind === 0x2c) {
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
