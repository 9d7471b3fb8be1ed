// Turns a picture attachment (a data URL) into a small picture for a list card, away from the page's main
// thread: the Base64 text, the full-size decode and the scaling all happen here. One picture at a time, and
// the page keeps at most two in hand, so twenty large photos never sit decoded in memory together.

import { dataUrlBlob } from './picture-data.js';
import { isAnimated, thumbnailType } from './thumb-format.js';

const MAX_WIDTH = 640;
const MAX_HEIGHT = 360;

async function shrink(dataUrl) {
  const blob = dataUrlBlob(dataUrl);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  // Shrunk, it would stand still on its first frame.
  if (isAnimated(bytes)) return blob;
  const bitmap = await createImageBitmap(blob);
  try {
    // Scaled so it still covers the card's thumbnail area at twice its size, never enlarged.
    const scale = Math.min(1, Math.max(MAX_WIDTH / bitmap.width, MAX_HEIGHT / bitmap.height));
    if (scale === 1 && blob.size < 512 * 1024) return blob;
    const width = Math.max(1, Math.round(bitmap.width * scale));
    const height = Math.max(1, Math.round(bitmap.height * scale));
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext('2d').drawImage(bitmap, 0, 0, width, height);
    const type = thumbnailType(bytes);
    return await canvas.convertToBlob(type === 'image/jpeg' ? { type, quality: 0.85 } : { type });
  } finally {
    bitmap.close();
  }
}

let queue = Promise.resolve();
self.onmessage = ({ data: { id, dataUrl } }) => {
  queue = queue.then(async () => {
    try {
      self.postMessage({ id, blob: await shrink(dataUrl) });
    } catch (e) {
      self.postMessage({ id, error: String(e?.message ?? e) });
    }
  });
};
