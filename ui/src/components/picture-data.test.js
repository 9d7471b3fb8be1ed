import { describe, expect, it } from 'vitest';
import { dataUrlBlob } from './picture-data.js';

describe('dataUrlBlob', () => {
  it.each([
    ['data:image/png;base64,AAEC/w==', 'image/png', [0, 1, 2, 255]],
    ['data:image/svg+xml;charset=utf-8;base64,PHN2Zy8+', 'image/svg+xml', [...'<svg/>'].map((c) => c.charCodeAt(0))],
    ['data:;base64,', 'application/octet-stream', []],
  ])('%s holds its bytes and type', async (url, type, bytes) => {
    const blob = dataUrlBlob(url);
    expect(blob.type).toBe(type);
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual(bytes);
  });

  it.each(['image/png;base64,AAAA', 'data:image/png,AAAA', 'data:image/png;base64'])('refuses %s', (url) => {
    expect(() => dataUrlBlob(url)).toThrow();
  });
});
