// Thumbnails of picture attachments, kept for the life of the page by attachment id: an attachment never
// changes once stored, so a list built again (a search keystroke, a return from a record) shows them at
// once without reading the file again.
import { api } from '../api.js';

const cache = new Map();
// The thumbnail each record's card showed last, by record id: a card built again (the list of the next
// search keystroke, the list on the way back from another record) shows it at once, while it asks again
// which picture is the record's first. A record's attachments change only on its own page and form, so
// its entry is let go when the user leaves the list for that record: the card then waits for what the
// record has now, and never shows a picture deleted or put behind another meanwhile.
const shownFor = new Map();

export const lastThumbnailOf = (itemId) => shownFor.get(itemId) ?? '';
export function rememberThumbnail(itemId, url) {
  if (url) shownFor.set(itemId, url);
  else shownFor.delete(itemId);
}
export function forgetShownThumbnail(itemId) {
  shownFor.delete(itemId);
}

// At most two pictures are in hand at a time, from the read until the small picture is made: the back
// end runs one command after another, so twenty large reads queued at once would hold back whatever the
// user does next (opening a record, searching); and handing a full-size picture to a worker costs the
// page's own thread a copy of it, so taking them two at a time leaves that thread free between them and
// never keeps twenty large data URLs waiting in memory. Each picture in hand has a worker of its own.
const IN_HAND = 2;
let inHand = 0;
const queue = [];

const idleWorkers = [];
const allWorkers = new Set();
let workerBroken = false;

// A worker free for the next picture, or null where pictures are made here instead.
function takeWorker() {
  if (workerBroken || typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return null;
  if (idleWorkers.length > 0) return idleWorkers.pop();
  try {
    const worker = new Worker(new URL('./thumb-worker.js', import.meta.url), { type: 'module' });
    allWorkers.add(worker);
    return worker;
  } catch {
    workerBroken = true;
    return null;
  }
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

// How long a worker may take over one picture. A picture it has not made by then is given up (the card
// shows the camera glyph) and the worker is ended, so a file the worker cannot get through holds neither
// its slot nor a thread: the next picture goes to a fresh worker.
const WORKER_LIMIT_MS = 20_000;

function shrink(dataUrl) {
  const worker = takeWorker();
  if (!worker) return decodeHere(dataUrl);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      allWorkers.delete(worker);
      worker.terminate();
      reject(new Error('no thumbnail in time'));
    }, WORKER_LIMIT_MS);
    worker.onmessage = ({ data }) => {
      clearTimeout(timer);
      idleWorkers.push(worker);
      if (data.blob) resolve(URL.createObjectURL(data.blob));
      else reject(new Error(data.error));
    };
    worker.onerror = () => {
      clearTimeout(timer);
      // A worker that cannot start (or dies) hands its picture, and every later one, to the fallback.
      workerBroken = true;
      allWorkers.delete(worker);
      decodeHere(dataUrl).then(resolve, reject);
    };
    worker.postMessage({ id: 0, dataUrl });
  });
}

function pump() {
  while (inHand < IN_HAND && queue.length > 0) {
    const job = queue.shift();
    inHand += 1;
    Promise.resolve()
      .then(() => api.readFileBase64(job.fileId))
      .then((url) => {
        if (typeof url !== 'string' || url === '') throw new Error('no picture');
        // A picture that could not be made small (a damaged file, one the worker gave up on) will not be
        // made next time either: it stays without a thumbnail for the page's life, and is not tried again.
        return shrink(url).catch(() => '');
      })
      .then(job.resolve, job.reject)
      .finally(() => {
        inHand -= 1;
        pump();
      });
  }
}

// The thumbnail URL of one picture attachment, or '' for a picture that cannot be shown. A failed read is
// not kept: the next card that shows the attachment tries again.
export function thumbnailOf(fileId) {
  let entry = cache.get(fileId);
  if (!entry) {
    entry = new Promise((resolve, reject) => {
      queue.push({ fileId, resolve, reject });
      pump();
    });
    entry.catch(() => cache.delete(fileId));
    cache.set(fileId, entry);
  }
  return entry;
}

// For tests: forget everything, as a new page would.
export function forgetThumbnails() {
  cache.clear();
  shownFor.clear();
  queue.length = 0;
  inHand = 0;
  for (const worker of allWorkers) worker.terminate?.();
  allWorkers.clear();
  idleWorkers.length = 0;
  workerBroken = false;
}
