// The record list and the photo page in the real window (build/zandell --automation under
// WebKitWebDriver), each figure beside its floor measured in the same run:
//  - click to the first cards of a 10,000-record list, beside list_items through the page's own
//    bridge alone; the web process's growth over the clicks;
//  - the photo page with 20 albums of a large photo each: the longest stall of the page's main
//    thread (the longest gap of a 4 ms timer) until all 20 thumbnails show, beside the same gap
//    with nothing to do.
// Usage: node bench/real-list-window.mjs (bench/real-list-window.sh runs it from ./dev bench).
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, seedThroughHost } from '../tests/e2e/support/host.mjs';
import { emptyItem } from '../ui/src/categories.js';
import { openRealWindow, realWindowMissing, settle } from '../tests/e2e/support/real-window.mjs';

const RECORDS = Number(process.env.ZK_BENCH_RECORDS ?? 10_000);
const ALBUMS = 20;
const CLICKS = Number(process.env.ZK_BENCH_RUNS ?? 5);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${Math.round(ms)} ms`;

// Resident memory of the web processes drawing on this X display (the window's own).
function webProcessKiB(display) {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`DISPLAY=${display}`)) continue;
      total += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // A process that ended meanwhile.
    }
  }
  return total;
}

// Milliseconds from a click on the entry `tag` to the first painted cards.
const CLICK_TO_CARDS = `const [tag, done] = [arguments[0], arguments[arguments.length - 1]];
const t0 = performance.now();
document.querySelector('.w-navigation-view__item[data-tag="' + tag + '"]').click();
const tick = () => (document.querySelector('.card') ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(tick));
tick();`;

const LIST_ALONE = `const done = arguments[arguments.length - 1];
const t0 = performance.now();
window.__ZANDELL__.invoke('list_items', { category: 'credential', search: null }).then((r) => done([performance.now() - t0, r.length]));`;

// The longest gap of a 4 ms timer until `wanted` thumbnails show (decoded), or for `idleMs`. The page's
// policy allows no eval, so the condition is written out here.
// With a tag, it clicks that entry first and scrolls the page down step by step, as a person would, so
// the cards below the window come into view.
const STALL = `const [wanted, idleMs, limitMs, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
const scrolling = arguments[3] ? setInterval(() => { document.querySelector('.page-scroll').scrollTop += 300; }, 300) : 0;
const t0 = performance.now();
let last = t0;
let worst = 0;
const check = () => {
  const imgs = [...document.querySelectorAll('img.thumb-img')];
  return imgs.length >= wanted && imgs.every((i) => i.complete && i.naturalWidth > 0);
};
const timer = setInterval(() => {
  const now = performance.now();
  worst = Math.max(worst, now - last);
  last = now;
  const over = idleMs ? now - t0 >= idleMs : check();
  if (over || now - t0 > limitMs) {
    clearInterval(timer);
    clearInterval(scrolling);
    done({ worst, total: now - t0, finished: over });
  }
}, 4);
if (arguments[3]) document.querySelector('.w-navigation-view__item[data-tag="' + arguments[3] + '"]').click();`;

async function listFigures() {
  const home = makeHome('zk-bench-list-');
  try {
    await seedThroughHost(home, async (invoke) => {
      for (let i = 0; i < RECORDS; i += 1) {
        await invoke('create_item', {
          input: { ...emptyItem(), category: 'credential', title: `记录 ${i + 1}`, subtitle: '身份证', holder: '张三', description: `第 ${i + 1} 条记录的备注` },
        });
      }
    });
    const w = await openRealWindow({ home });
    try {
      await w.session.waitFor('.card', { timeout: 60_000 });
      await settle(w.session);
      const before = webProcessKiB(w.display);
      const clicks = [];
      const alone = [];
      for (let i = 0; i < CLICKS; i += 1) {
        await (await w.session.find('.w-navigation-view__item[data-tag="certificate"]')).click();
        await w.session.waitFor('.empty');
        clicks.push(await w.session.executeAsync(CLICK_TO_CARDS, 'credential'));
        const [ms, n] = await w.session.executeAsync(LIST_ALONE);
        if (n !== RECORDS) throw new Error(`list_items gave ${n} records`);
        alone.push(ms);
      }
      const growthMiB = (webProcessKiB(w.display) - before) / 1024;
      const cards = await w.session.execute(() => document.querySelectorAll('.card').length);
      console.log(`list page, ${RECORDS} records: click to first cards ${fmt(median(clicks))} (median of ${CLICKS}; floor: list_items through the bridge ${fmt(median(alone))}); goal <= 500 ms`);
      console.log(`list page, ${RECORDS} records: ${cards} cards built; web process growth over ${CLICKS} loads ${growthMiB.toFixed(0)} MiB; goal <= 300 MB`);
    } finally {
      await w.close();
    }
  } finally {
    home.remove();
  }
}

async function photoFigures() {
  const home = makeHome('zk-bench-photo-');
  const picture = join(home.home, 'photo.jpg');
  try {
    // A noisy picture compresses badly, like a real photo: about 3.7 MB at this size.
    execFileSync('/usr/bin/convert', ['-size', '3400x2500', 'plasma:fractal', '+noise', 'Gaussian', '-attenuate', '0.3', '-quality', '88', picture]);
    const bytes = [...readFileSync(picture)];
    rmSync(picture);
    await seedThroughHost(home, async (invoke) => {
      for (let i = 0; i < ALBUMS; i += 1) {
        const { id } = await invoke('create_item', { input: { ...emptyItem(), category: 'photo', title: `相册 ${i + 1}`, description: '活动照片' } });
        await invoke('add_file', { itemId: id, fileName: `photo${i}.jpg`, bytes });
      }
    });
    const w = await openRealWindow({ home, width: 1600, height: 1000 });
    try {
      await w.session.waitFor('.page-title');
      await settle(w.session);
      await w.session.setTimeouts({ script: 150_000 });
      const idle = await w.session.executeAsync(STALL, 0, 2000, 5000, null);
      const page = await w.session.executeAsync(STALL, ALBUMS, 0, 120_000, 'photo');
      const size = (bytes.length / 1e6).toFixed(1);
      console.log(
        `photo page, ${ALBUMS} albums of a ${size} MB photo: longest main-thread stall ${fmt(page.worst)} until ${page.finished ? 'all shown' : 'NOT all shown'} after ${fmt(page.total)} (floor: the same timer idle ${fmt(idle.worst)}); goal <= 150 ms`,
      );
    } finally {
      await w.close();
    }
  } finally {
    home.remove();
  }
}

if (realWindowMissing) {
  console.log(`real-list-window: skipped (${realWindowMissing})`);
} else {
  // ZK_BENCH_ONLY=list or =photo runs one half.
  const only = process.env.ZK_BENCH_ONLY;
  if (only !== 'photo') await listFigures();
  if (only !== 'list') await photoFigures();
}
