// One running copy per data folder, with the real program on a private desktop: a second start
// on the same folder hands over to the running window and ends; a start on another folder on the
// same session bus is a copy of its own; a start that cannot reach the running copy says so and
// leaves the folder alone. Also what the window never exposes: an inspector outside the loopback
// interface, the inspector's web page, and the files its recovery-file choosers saved or opened in
// the desktop's recent files (the page's own chooser, which a WebDriver session answers itself,
// is shown in tests/shell/page_file_chooser_test.cpp).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { makeHome } from './support/host.mjs';
import { openRealWindow, poll, PROGRAM, realWindowMissing } from './support/real-window.mjs';

const IN_USE = '数据目录正被另一个正在运行的 Kestrova Zandell 使用';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the program and waits up to `ms` for it to end, or while it runs until `until()` holds:
// { code, stderr }, code null while it still runs (it is then ended).
async function runProgram(args, env, ms, { until } = {}) {
  const child = spawn(PROGRAM, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const ended = once(child, 'exit').then(([code]) => code);
  const running = until ? poll(until, { timeout: ms, what: 'the running program' }).then(() => null, () => null) : sleep(ms).then(() => null);
  const code = await Promise.race([ended, running]);
  if (code === null) {
    child.kill('SIGTERM');
    await ended;
  }
  return { code, stderr };
}

function listens(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

const freePort = () => 20000 + Math.floor(Math.random() * 20000);

describe('one running copy per data folder', { skip: realWindowMissing, timeout: 300_000 }, () => {
  let home;
  let other;
  let w;
  let dataDir;

  before(async () => {
    home = makeHome('zk-real-copy-');
    other = makeHome('zk-real-copy-other-');
    w = await openRealWindow({ home });
    dataDir = join(home.env.XDG_DATA_HOME, 'com.kestrova.zandell');
  });

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
    other?.remove();
  });

  it('hands a second start on the same folder over to the running window, which goes on', async () => {
    const keyFile = readFileSync(join(dataDir, 'vault.key'), 'utf8');
    const second = await runProgram([], w.env, 20_000);
    assert.equal(second.code, 0, second.stderr);
    // It leaves the session bus as it goes, with nothing for the user to worry about.
    assert.doesNotMatch(second.stderr, /did not unregister|WARNING|CRITICAL/, second.stderr);
    assert.equal(readFileSync(join(dataDir, 'vault.key'), 'utf8'), keyFile);
    assert.deepEqual(await w.invoke('get_auth_state'), { has_password: false });
  });

  it('runs a copy of its own for another data folder on the same session bus', async () => {
    // Still running 6 s on, and once it has made its own data folder (a slow machine takes a while).
    const keyFile = join(other.env.XDG_DATA_HOME, 'com.kestrova.zandell', 'vault.key');
    const from = Date.now();
    const started = await runProgram([], { ...w.env, ...other.env }, 60_000, { until: () => Date.now() - from >= 6_000 && existsSync(keyFile) });
    assert.equal(started.code, null, `it ended: ${started.stderr}`);
    assert.ok(existsSync(keyFile));
  });

  it('says so and changes nothing when it cannot reach the running copy', async () => {
    const leftover = join(dataDir, '.vault.key.Ab12Cd');
    writeFileSync(leftover, 'being written');
    const second = await runProgram([], { ...w.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' }, 20_000);
    assert.equal(second.code, 1);
    assert.match(second.stderr, new RegExp(`Failed to setup app: ${IN_USE}`));
    assert.equal(readFileSync(leftover, 'utf8'), 'being written');
  });

  it('keeps the files its choosers saved or opened out of the recent files', async () => {
    const recoveryPath = join(home.home, 'recovery.key');
    const saving = w.invoke('save_recovery_file', { content: 'not really a recovery file' });
    await w.chooser(recoveryPath);
    assert.equal(await saving, recoveryPath);
    const opening = w.invoke('recover_with_file').catch((e) => e.message);
    await w.chooser(recoveryPath);
    await opening;
    // GTK writes its list a moment after a chooser closes.
    await sleep(1_500);
    const recent = join(home.env.XDG_DATA_HOME, 'recently-used.xbel');
    const listed = existsSync(recent) ? readFileSync(recent, 'utf8') : '';
    assert.ok(!listed.includes('recovery.key'), listed);
  });

  it('refuses an automation inspector address off the loopback interface', async () => {
    const refused = await runProgram(['--automation'], { ...other.env, DISPLAY: w.display, WEBKIT_INSPECTOR_SERVER: `0.0.0.0:${freePort()}` }, 20_000);
    assert.notEqual(refused.code, 0);
    assert.notEqual(refused.code, null);
    assert.match(refused.stderr, /只接受本机回环地址上的检查器地址.*0\.0\.0\.0/);
  });

  it('never serves the inspector web page', async () => {
    const port = freePort();
    const inspected = await openRealWindow({ home: other, env: { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` } });
    try {
      assert.deepEqual(await inspected.invoke('get_auth_state'), { has_password: false });
      assert.equal(await listens(port), false);
    } finally {
      await inspected.close();
    }
  });
});
