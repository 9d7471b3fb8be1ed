// Thumbnails of picture attachments, kept for the life of the page by attachment id: an attachment never
// changes once stored, so a list built again (a search keystroke, a return from a record) shows them at
// once without reading the file again.
import { api } from '../api.js';

const cache = new Map();
let worker = null;
let workerBroken = false;
let serial = 0;
const waiting = new Map();

function startWorker() {
  if (worker || workerBroken || typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return worker;
  try {
    worker = new Worker(new URL('./thumb-worker.js', import.meta.url), { type: 'module' });
  } catch {
    workerBroken = true;
    return null;
  }
  worker.onmessage = ({ data }) => {
    const job = waiting.get(data.id);
    if (!job) return;
    waiting.delete(data.id);
    if (data.blob) job.resolve(URL.createObjectURL(data.blob));
    else job.reject(new Error(data.error));
  };
  worker.onerror = () => {
    // A worker that cannot start (or dies) hands every waiting picture to the fallback below.
    workerBroken = true;
    worker = null;
    for (const job of waiting.values()) job.fallback();
    waiting.clear();
  };
  return worker;
}

// Without a worker the picture is decoded by the engine's own image decoder, off the main thread as far as
// the engine can (decode() resolves once the pixels are ready), before the card shows it.
async function decodeHere(dataUrl) {
  if (typeof Image === 'undefined') return dataUrl;
  const img = new Image();
  img.decoding = 'async';
  img.src = dataUrl;
  if (typeof img.decode === 'function') await img.decode();
  return dataUrl;
}

function shrink(dataUrl) {
  const w = startWorker();
  if (!w) return decodeHere(dataUrl);
  return new Promise((resolve, reject) => {
    const id = ++serial;
    waiting.set(id, { resolve, reject, fallback: () => decodeHere(dataUrl).then(resolve, reject) });
    w.postMessage({ id, dataUrl });
  });
}

// At most two pictures are read at a time: the back end runs one command after another, and twenty large
// reads queued at once would hold back whatever the user does next (opening a record, searching).
const MAX_READS = 2;
let reading = 0;
const readQueue = [];
function readLimited(fileId) {
  return new Promise((resolve, reject) => {
    readQueue.push({ fileId, resolve, reject });
    pump();
  });
}
function pump() {
  while (reading < MAX_READS && readQueue.length > 0) {
    const job = readQueue.shift();
    reading += 1;
    Promise.resolve()
      .then(() => api.readFileBase64(job.fileId))
      .then(job.resolve, job.reject)
      .finally(() => {
        reading -= 1;
        pump();
      });
  }
}

// The thumbnail URL of one picture attachment. A failure is not kept: the next card that shows the
// attachment tries again.
export function thumbnailOf(fileId) {
  let entry = cache.get(fileId);
  if (!entry) {
    entry = readLimited(fileId).then((url) => {
      if (typeof url !== 'string' || url === '') throw new Error('no picture');
      return shrink(url);
    });
    entry.catch(() => cache.delete(fileId));
    cache.set(fileId, entry);
  }
  return entry;
}

// For tests: forget everything, as a new page would.
export function forgetThumbnails() {
  cache.clear();
  readQueue.length = 0;
  reading = 0;
  waiting.clear();
  worker?.terminate?.();
  worker = null;
  workerBroken = false;
}
