// An animated GIF made on the spot: frames of one flat colour each, from a four-colour table. The image
// data is written without compression (a clear code every two pixels keeps every code three bits wide).
function lzwUncompressed(pixels) {
  const CLEAR = 4;
  const END = 5;
  const bytes = [];
  let acc = 0;
  let bits = 0;
  const put = (code) => {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      bytes.push(acc & 255);
      acc >>= 8;
      bits -= 8;
    }
  };
  for (let i = 0; i < pixels.length; i += 2) {
    put(CLEAR);
    put(pixels[i]);
    if (i + 1 < pixels.length) put(pixels[i + 1]);
  }
  put(END);
  if (bits > 0) bytes.push(acc & 255);
  const out = [2]; // the LZW minimum code size
  for (let i = 0; i < bytes.length; i += 255) {
    const block = bytes.slice(i, i + 255);
    out.push(block.length, ...block);
  }
  out.push(0);
  return out;
}

const u16 = (n) => [n & 255, n >> 8];

// `colours` gives each frame's colour index (0 red, 1 green, 2 blue, 3 white); every frame shows 0.2 s,
// looping for ever.
export function animatedGif(width, height, colours) {
  const parts = [
    Buffer.from('GIF89a'),
    Buffer.from([...u16(width), ...u16(height), 0xf1, 0, 0]),
    Buffer.from([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255]),
    Buffer.from([0x21, 0xff, 11, ...Buffer.from('NETSCAPE2.0'), 3, 1, 0, 0, 0]),
  ];
  for (const colour of colours) {
    parts.push(Buffer.from([0x21, 0xf9, 4, 0, 20, 0, 0, 0]));
    parts.push(Buffer.from([0x2c, 0, 0, 0, 0, ...u16(width), ...u16(height), 0]));
    parts.push(Buffer.from(lzwUncompressed(new Uint8Array(width * height).fill(colour))));
  }
  parts.push(Buffer.from([0x3b]));
  return Buffer.concat(parts);
}
