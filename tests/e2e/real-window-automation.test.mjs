// The program under WebKitWebDriver: a session gets the one window with the app's page and its
// bridge, and ending the session ends the program cleanly; without --automation an inherited
// inspector address opens no port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { makeHome } from './support/host.mjs';
import { PROGRAM, realWindowMissing, startDesktop } from './support/real-window.mjs';
import { eventually, freePort, Key, poll, startDriver, track } from './support/webdriver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

describe('the program under WebDriver', { skip: realWindowMissing, timeout: 180_000 }, () => {
  const homes = [];
  after(() => homes.forEach((h) => h.remove()));

  it('hands its one window to the session, which drives the page, and ends with status 0 with it', async () => {
    const home = makeHome('zk-automation-');
    homes.push(home);
    // The driver starts this wrapper, which notes how the program ended.
    const wrapper = join(home.home, 'program.sh');
    const status = join(home.home, 'exit-status');
    writeFileSync(wrapper, `#!/bin/sh\n'${PROGRAM}' "$@"\necho $? > '${status}'\n`);
    chmodSync(wrapper, 0o700);
    const desktop = await startDesktop(home);
    const driver = await startDriver({ env: desktop.env, log: join(home.home, 'driver.log') });
    try {
      const session = await driver.newSession({ 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } });
      // The program names itself to the session (WebKit drops a version's trailing zeros).
      assert.equal(session.capabilities.browserName, 'Kestrova Zandell');
      assert.match(session.capabilities.browserVersion, /^1(\.0){0,2}$/);
      // The session may begin before the view has started loading its page.
      await session.waitUntil(async () => (await session.url()) === 'app://localhost/index.html', { what: 'the app page' });
      assert.equal(await session.title(), 'Kestrova Zandell');
      // The first launch shows the tour, which only the bridge's answers can bring up.
      const next = await session.waitFor('button', { text: '下一步', timeout: 30_000 });
      assert.deepEqual(await session.execute((a, b) => [a + b, typeof window.__ZANDELL__], 2, 3), [5, 'object']);
      const asked = await session.executeAsync('const done = arguments[arguments.length - 1]; setTimeout(() => done(arguments[0] * 2), 10);', 21);
      assert.equal(asked, 42);
      await next.click();
      await session.waitFor('.tour-title', { text: '五大分类，全面覆盖' });
      await session.setWindowRect({ width: 900, height: 640 });
      // The page takes the new size a moment after the driver answers.
      await eventually(() => session.execute(() => [innerWidth, innerHeight]), [900, 640]);
      const png = await session.screenshot();
      assert.equal(png.readUInt32BE(16), 900);
      await session.pressKeys(Key.ESCAPE);
      await session.delete();
      for (let i = 0; i < 100 && !existsSync(status); i += 1) await sleep(100);
      assert.equal(readFileSync(status, 'utf8').trim(), '0');
    } finally {
      await driver.stop();
      await desktop.stop();
    }
  });

  // Started by hand, the program opens the inspector port only when it is driven.
  for (const { args, opens } of [
    { args: [], opens: false },
    { args: ['--automation'], opens: true },
  ]) {
    it(`${opens ? 'listens' : 'opens no port'} on an inherited inspector address with arguments [${args}]`, async () => {
      const home = makeHome('zk-inspector-');
      homes.push(home);
      const port = await freePort();
      const desktop = await startDesktop(home);
      const program = track(spawn(PROGRAM, args, { env: { ...desktop.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}` }, stdio: 'ignore' }));
      try {
        const { stdout } = await new Promise((resolve, reject) => {
          const started = Date.now();
          const poll = () => {
            const search = spawn('/usr/bin/xdotool', ['search', '--name', '^Kestrova Zandell$'], { env: { ...process.env, DISPLAY: desktop.display } });
            let out = '';
            search.stdout.on('data', (d) => (out += d));
            search.on('exit', () => {
              if (out.trim()) resolve({ stdout: out });
              else if (program.exitCode !== null) reject(new Error(`the program ended with ${program.exitCode}`));
              else if (Date.now() - started > 30_000) reject(new Error('no window'));
              else setTimeout(poll, 200);
            });
          };
          poll();
        });
        assert.ok(stdout);
        // The server starts with the web context, before the window shows; give it time anyway
        // (all a busy machine needs where it opens).
        const open = await poll(() => portOpen(port), { timeout: opens ? 20_000 : 2000, what: 'the inspector port' }).catch(() => false);
        assert.equal(open, opens);
        assert.equal(program.exitCode, null);
      } finally {
        if (program.exitCode === null) {
          const exited = once(program, 'exit');
          program.kill('SIGTERM');
          await exited;
        }
        await desktop.stop();
      }
    });
  }
});
