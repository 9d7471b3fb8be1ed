// Picture attachments come from the back end as data URLs. Handed to an <img> as they are, the page's own
// thread parses the whole text as a URL and decodes the picture the first time it is drawn: for a 5 MB
// photo that held the window for 100–200 ms. As a Blob the bytes are decoded once, off that thread.

// The bytes a Base64 text stands for, through the engine's own decoder where it has one.
function base64Bytes(text) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A Base64 data URL as a Blob of its bytes and type.
export function dataUrlBlob(dataUrl) {
  const comma = dataUrl.indexOf(',');
  const head = comma < 0 ? '' : dataUrl.slice(0, comma);
  if (!head.startsWith('data:') || !head.endsWith(';base64')) throw new Error('not a Base64 data URL');
  const type = head.slice(5).split(';')[0] || 'application/octet-stream';
  return new Blob([base64Bytes(dataUrl.slice(comma + 1))], { type });
}

// An object URL of the picture in a data URL, resolved once the engine has decoded it (or found it cannot),
// so that showing it costs only the drawing. Whoever takes it revokes it when it is no longer shown.
export async function decodedPictureUrl(dataUrl) {
  const url = URL.createObjectURL(dataUrlBlob(dataUrl));
  const img = new Image();
  img.src = url;
  try {
    await img.decode();
  } catch {
    // A picture the engine cannot decode still gets its place; the <img> shows it as broken.
  }
  return url;
}
