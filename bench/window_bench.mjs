// The window figures, in the real program (build/zandell --automation) driven by WebKitWebDriver
// through the end-to-end harness, each printed beside its floor measured in the same run:
//
//   - a 50 MiB attachment added from the page to its stored file, and read back as a data URL,
//     beside the back end alone and AES-GCM + write (bench_attachment_bench --json);
//   - the photo page with 20 albums of a 3.8 MB photo each: the longest stall of the window and of
//     the page's main thread from the click until all 20 photos show;
//   - the click to the first cards of a 10,000-record list and the web process's growth, beside
//     list_items alone (bench_list_items_bench --json);
//   - the program's memory after five 50 MiB add/read/delete cycles.
//
// How stalls are seen. The window: bench/window_ping.c pings the program's X window the way a
// window manager does (_NET_WM_PING), one ping at a time every few milliseconds; GTK answers from
// its main loop, so the longest answer delay in a stretch is the longest time the main loop did
// not run. The page: a requestAnimationFrame chain in the page records the longest gap between
// two frames (the page's main thread busy, or no frame drawn). Memory: VmRSS / VmHWM of the
// program's process (the window's _NET_WM_PID) and of its WebKitWebProcess child.
//
// Usage: node bench/window_bench.mjs (bench/window.sh builds the ping probe and runs this).
import { execFile, spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { BUILD, makeHome, seedThroughHost } from '../tests/e2e/support/host.mjs';
import { emptyItem } from '../ui/src/categories.js';
import { openRealWindow, realWindowMissing } from '../tests/e2e/support/real-window.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const PING = join(BUILD, 'bench-window-ping');
const PHOTO = join(BUILD, 'bench-photo.jpg');
const MiB = 1024 * 1024;
const CYCLES = 5;
const PHOTOS = Number(process.env.ZK_BENCH_PHOTOS ?? 20);
const RECORDS = Number(process.env.ZK_BENCH_RECORDS ?? 10_000);

const ms = (v) => `${v.toFixed(0).padStart(6)} ms`;
const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function backEndFigures() {
  const attachment = JSON.parse((await run(join(BUILD, 'bench_attachment_bench'), ['--json'])).stdout);
  const list = JSON.parse((await run(join(BUILD, 'bench_list_items_bench'), ['--json'])).stdout);
  return { ...attachment, list_ms: list.list_ms, list_floor_ms: list.floor_ms };
}

// Memory of a process from /proc, in bytes.
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0) * 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

function webProcessOf(pid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      if (ppid === pid && comm.startsWith('WebKitWebProces')) return Number(entry);
    } catch {
      // a process that just ended
    }
  }
  throw new Error(`no web process under ${pid}`);
}

// The program's window on its X server, its process, and the ping probe on it.
async function attach(w) {
  const ids = (await w.xdotool('search', '--onlyvisible', '--name', '^Kestrova Zandell$')).split('\n').filter(Boolean);
  if (!ids.length) throw new Error('the program window is not on the screen');
  const id = ids[0];
  const pid = Number(await w.xdotool('getwindowpid', id));
  const probe = spawn(PING, [id], { env: { ...process.env, DISPLAY: w.display }, stdio: ['ignore', 'pipe', 'inherit'] });
  const delays = [];
  createInterface({ input: probe.stdout }).on('line', (line) => delays.push(Number(line.split(' ')[1])));
  while (delays.length < 5) await sleep(20);
  await w.session.execute(() => {
    const probe = { longest: 0, last: performance.now() };
    window.__zkFrames = probe;
    const frame = () => {
      const now = performance.now();
      probe.longest = Math.max(probe.longest, now - probe.last);
      probe.last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  return {
    pid,
    webPid: webProcessOf(pid),
    // Starts a stretch; its end() gives the longest window and page stalls within it.
    async stretch() {
      const from = delays.length;
      await w.session.execute(() => {
        window.__zkFrames.longest = 0;
        window.__zkFrames.last = performance.now();
      });
      return {
        async end() {
          // A stall still under way shows once its ping is answered.
          const to = delays.length;
          while (delays.length === to) await sleep(5);
          const page = await w.session.execute(() => window.__zkFrames.longest);
          return { window: Math.max(...delays.slice(from, delays.length)), page };
        },
      };
    },
    stop: () => probe.kill('SIGTERM'),
  };
}

// A test photo of about 3.8 MB, made once.
async function photo() {
  if (!existsSync(PHOTO)) {
    await run('convert', ['-seed', '7', '-size', '3264x2448', 'plasma:fractal', '-attenuate', '0.25', '+noise', 'Gaussian', '-quality', '92', PHOTO]);
  }
  return readFileSync(PHOTO);
}

async function attachments() {
  const home = makeHome('zk-bench-');
  const w = await openRealWindow({ home });
  const probe = await attach(w);
  try {
    const { id } = await w.invoke('create_item', { input: { ...emptyItem(), category: 'credential', title: '护照扫描件' } });
    await w.session.executeAsync(`const done = arguments[arguments.length - 1];
      const bytes = new Uint8Array(${50 * MiB});
      for (let at = 0; at < bytes.length; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
      window.__zkBlob = bytes;
      done(true);`);
    await sleep(500);
    const before = memory(probe.pid);
    const cycles = [];
    const stretch = await probe.stretch();
    for (let i = 0; i < CYCLES; i++) {
      cycles.push(
        await w.session.executeAsync(
          `const [itemId, done] = arguments;
          const z = window.__ZANDELL__;
          (async () => {
            let t = performance.now();
            const file = await z.invoke('add_file', { itemId, fileName: 'scan.pdf', bytes: window.__zkBlob });
            const add = performance.now() - t;
            t = performance.now();
            let url = await z.invoke('read_file_base64', { fileId: file.id });
            const read = performance.now() - t;
            const length = url.length;
            url = null;
            await z.invoke('delete_file', { fileId: file.id });
            return { add, read, length };
          })().then(done, (e) => done({ error: String(e) }));`,
          id,
        ),
      );
      if (cycles.at(-1).error) throw new Error(cycles.at(-1).error);
    }
    const stalls = await stretch.end();
    await sleep(1000);
    const after = memory(probe.pid);
    return { cycles, before, after, stalls };
  } finally {
    probe.stop();
    await w.close();
    home.remove();
  }
}

async function photoPage() {
  const home = makeHome('zk-bench-');
  const bytes = [...(await photo())];
  await seedThroughHost(home, async (invoke) => {
    for (let i = 0; i < PHOTOS; i++) {
      const { id } = await invoke('create_item', { input: { ...emptyItem(), category: 'photo', title: `相册 ${i + 1}` } });
      await invoke('add_file', { itemId: id, fileName: `photo-${i + 1}.jpg`, bytes });
    }
  });
  const w = await openRealWindow({ home });
  const probe = await attach(w);
  try {
    const button = await w.session.find('button[data-tag="photo"]');
    const stretch = await probe.stretch();
    const started = Date.now();
    await button.click();
    await w.session.waitUntil(
      // Thumbnails load as their cards near the screen, so the page is scrolled down as a person would.
      () =>
        w.session.execute((n) => {
          document.querySelector('.page-scroll').scrollTop += 60;
          return [...document.querySelectorAll('.cards img')].filter((img) => img.complete && img.naturalWidth > 0).length >= n;
        }, PHOTOS),
      { timeout: 120_000, what: `all ${PHOTOS} photos`, interval: 50 },
    );
    const shown = Date.now() - started;
    await sleep(300);
    const stalls = await stretch.end();
    return { shown, stalls, photoBytes: bytes.length };
  } finally {
    probe.stop();
    await w.close();
    home.remove();
  }
}

async function longList() {
  const home = makeHome('zk-bench-');
  await seedThroughHost(home, async (invoke) => {
    for (let i = 0; i < RECORDS; i++) {
      await invoke('create_item', {
        input: { ...emptyItem(), category: 'certificate', title: `校园活动记录 ${i}`, issuer: '某某大学', description: `一段不太长的说明文字，第 ${i} 条。` },
      });
    }
  });
  const w = await openRealWindow({ home });
  const probe = await attach(w);
  try {
    await sleep(1000);
    const before = memory(probe.webPid);
    const stretch = await probe.stretch();
    const firstCards = await w.session.executeAsync(`const done = arguments[arguments.length - 1];
      const button = document.querySelector('button[data-tag="certificate"]');
      const started = performance.now();
      const look = () => {
        if (document.querySelector('.card')) done(performance.now() - started);
        else requestAnimationFrame(look);
      };
      button.click();
      look();`);
    await sleep(2000);
    const stalls = await stretch.end();
    const after = memory(probe.webPid);
    return { firstCards, before, after, stalls };
  } finally {
    probe.stop();
    await w.close();
    home.remove();
  }
}

async function main() {
  if (realWindowMissing) {
    console.log(`window benchmarks skipped: ${realWindowMissing}`);
    return;
  }
  if (!existsSync(PING)) throw new Error(`${PING} is missing: bench/window.sh builds it`);
  const floors = await backEndFigures();

  // ZK_BENCH_ONLY=attachments|photos|list runs one part (for working on it).
  const only = process.env.ZK_BENCH_ONLY;
  if (only && !['attachments', 'photos', 'list'].includes(only)) throw new Error(`ZK_BENCH_ONLY=${only}?`);
  if (!only || only === 'attachments') await reportAttachments(floors);
  if (!only || only === 'photos') await reportPhotos();
  if (!only || only === 'list') await reportList(floors);
}

async function reportAttachments(floors) {
  const a = await attachments();
  const adds = a.cycles.map((c) => c.add);
  const reads = a.cycles.map((c) => c.read);
  console.log('real window (WebKitWebDriver), a 50 MiB attachment, sealed; median of five cycles (first in brackets)');
  console.log(`  add, page to stored file    ${ms(median(adds))} (${adds[0].toFixed(0)})   back end alone ${ms(floors.add_ms)}   floor (AES-GCM, write)        ${ms(floors.add_floor_ms)}, with fdatasync ${ms(floors.add_synced_floor_ms)}`);
  console.log(`  read back as a data URL     ${ms(median(reads))} (${reads[0].toFixed(0)})   back end alone ${ms(floors.read_ms)}   floor (read, AES-GCM)        ${ms(floors.read_floor_ms)}`);
  console.log(`  longest stall during the cycles: window ${ms(a.stalls.window)}, page ${ms(a.stalls.page)}`);
  console.log(
    `  program memory after ${CYCLES} add/read/delete cycles: ${a.after.rss - a.before.rss >= 0 ? '+' : ''}${mb(a.after.rss - a.before.rss)} ` +
      `(from ${mb(a.before.rss)}; peak ${mb(a.after.peak)})`,
  );

}

async function reportPhotos() {
  const p = await photoPage();
  console.log(`photo page, ${PHOTOS} albums with a ${(p.photoBytes / 1e6).toFixed(1)} MB photo each: all shown after ${ms(p.shown)}`);
  console.log(`  longest stall: window ${ms(p.stalls.window)}, page main thread ${ms(p.stalls.page)}   (goal 150 ms each)`);

}

async function reportList(floors) {
  const l = await longList();
  console.log(`${RECORDS.toLocaleString('en')}-record list: click to first cards ${ms(l.firstCards)}   back end alone (list_items + reply) ${ms(floors.list_ms)}   floor (bare query, warm cache) ${ms(floors.list_floor_ms)}`);
  console.log(`  web process growth ${mb(l.after.rss - l.before.rss)} (from ${mb(l.before.rss)}); longest stall: window ${ms(l.stalls.window)}, page ${ms(l.stalls.page)}`);
}

main().catch((e) => {
  console.error(`window benchmarks failed: ${e.stack ?? e}`);
  process.exitCode = 1;
});
