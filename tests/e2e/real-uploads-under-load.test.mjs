// Large uploads from the page while the machine is busy: the program runs on two cores that two
// busy loops keep occupied, and the page adds four 100 MB attachments at once. Commands run one
// at a time, so the later ones wait for the earlier; none of them may take the wait, or the
// other uploads' traffic, for a sender that went silent. Every attachment lands whole.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { closeSync, openSync, readdirSync, readFileSync, readlinkSync, readSync, realpathSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { emptyItem } from '../../ui/src/categories.js';
import { makeHome } from './support/host.mjs';
import { openRealWindow, PROGRAM, realWindowMissing } from './support/real-window.mjs';
import { track } from './support/webdriver.mjs';

const TASKSET = '/usr/bin/taskset';
const CORES = '0,1';
const UPLOADS = 4;
const SIZE = 100 * 1000 * 1000;

// A process that keeps one core busy until it is ended.
const busyLoop = (core) => track(spawn(TASKSET, ['-c', String(core), '/bin/sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }));

// The first and the last byte of a file.
function ends(path) {
  const fd = openSync(path, 'r');
  try {
    const byte = Buffer.alloc(1);
    readSync(fd, byte, 0, 1, 0);
    const first = byte[0];
    readSync(fd, byte, 0, 1, statSync(path).size - 1);
    return [first, byte[0]];
  } finally {
    closeSync(fd);
  }
}

// The cores each running copy of the program in `home` may use, as the system lists them.
function programCores(home) {
  const program = realpathSync(PROGRAM);
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== program) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) continue;
      found.push(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^Cpus_allowed_list:\s*(\S+)/m)[1]);
    } catch {
      // gone meanwhile, or another user's
    }
  }
  return found;
}

describe('uploads on a busy machine', { skip: realWindowMissing, timeout: 900_000 }, () => {
  let home;
  let w;
  const loops = [];

  before(async () => {
    home = makeHome('zk-real-load-');
    w = await openRealWindow({ home, launcher: [TASKSET, '-c', CORES] });
    // Busy from here on: the window has started as on any machine, the uploads meet the load.
    for (const core of CORES.split(',')) loops.push(busyLoop(core));
  });

  after(async () => {
    for (const loop of loops) loop.kill('SIGKILL');
    await w?.close().catch(() => {});
    home?.remove();
  });

  it('lands four 100 MB attachments added at once from the page', async () => {
    assert.deepEqual(programCores(home.home), ['0-1']);
    const { id } = await w.invoke('create_item', { input: { ...emptyItem(), category: 'certificate', title: '负载下的上传' } });
    // The bytes are made in the page, each array filled with its own number, and sent as the
    // front end sends a picked file.
    await w.session.execute(
      (itemId, count, size) => {
        window.__zkUploads = Array.from({ length: count }, (_, i) => {
          const slot = { done: false };
          const bytes = new Uint8Array(size).fill(i + 1);
          window.__ZANDELL__.invoke('add_file', { itemId, fileName: `load-${i + 1}.bin`, bytes }).then(
            (value) => Object.assign(slot, { done: true, ok: true, value }),
            (e) => Object.assign(slot, { done: true, ok: false, value: String(e) }),
          );
          return slot;
        });
      },
      id,
      UPLOADS,
      SIZE,
    );
    await w.session.waitUntil(() => w.session.execute(() => window.__zkUploads.every((s) => s.done)), {
      timeout: 600_000,
      interval: 1_000,
      what: 'the four uploads to end',
    });
    const results = await w.session.execute(() => window.__zkUploads.map(({ ok, value }) => ({ ok, value })));
    for (const [i, { ok, value }] of results.entries()) {
      assert.ok(ok, `upload ${i + 1}: ${value}`);
      assert.equal(value.file_name, `load-${i + 1}.bin`);
      assert.equal(value.file_size, SIZE);
    }

    const folder = join(home.env.XDG_DATA_HOME, 'com.kestrova.zandell', 'files', String(id));
    const landed = readdirSync(folder).map((name) => {
      const path = join(folder, name);
      return [statSync(path).size, ...ends(path)];
    });
    landed.sort((a, b) => a[1] - b[1]);
    assert.deepEqual(landed, Array.from({ length: UPLOADS }, (_, i) => [SIZE, i + 1, i + 1]));
  });
});
