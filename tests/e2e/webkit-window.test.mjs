// The lock screen in the real program's WebKitGTK window under a private X
// server: what users see, which Chromium only approximates.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { displayToolsMissing, findWindow, pixel, screenshot, SCREEN, startXvfb, waitFor } from './support/display.mjs';
import { BUILD, SCREENSHOTS, hostMissing, makeHome, programEnv, startHost } from './support/host.mjs';

const PROGRAM = join(BUILD, 'zandell');
const WINDOW = { width: 1120, height: 760 };
const APP_BG = [243, 243, 243];

const skip =
  hostMissing ||
  (!existsSync(PROGRAM) && `${PROGRAM} is not built yet`) ||
  (displayToolsMissing && `${displayToolsMissing} is missing: ./dev installs the display tools`);

describe('the real window', { skip }, () => {
  let home;
  let xvfb;
  let program;
  let output = '';

  before(async () => {
    home = makeHome('zk-webkit-');
    // A password makes the program start on the lock screen.
    const host = await startHost(home);
    try {
      assert.equal((await host.invoke('open_vault')).status, 200);
      assert.equal((await host.invoke('set_password', { password: 'webkit-lock' })).status, 200);
    } finally {
      await host.stop();
    }
    xvfb = await startXvfb();
  });

  after(async () => {
    if (program && program.exitCode === null && program.signalCode === null) {
      const exited = once(program, 'exit');
      program.kill('SIGTERM');
      await exited;
    }
    await xvfb?.stop();
    home?.remove();
    if (output) process.stderr.write(output);
  });

  it('shows the lock screen in the WebKitGTK window', async () => {
    program = spawn(PROGRAM, [], {
      env: programEnv(home, { DISPLAY: xvfb.display, GDK_BACKEND: 'x11', GTK_A11Y: 'none' }),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    program.stdout.on('data', (d) => (output += d));
    program.stderr.on('data', (d) => (output += d));

    await waitFor(() => findWindow(xvfb.display, '^Kestrova Zandell$'), 30_000, 'the window');
    mkdirSync(SCREENSHOTS, { recursive: true });
    const shot = join(SCREENSHOTS, 'webkit-lock-screen.png');
    // The window is centred; the lock card sits in its middle on the
    // application background.
    const left = (SCREEN.width - WINDOW.width) / 2;
    const top = (SCREEN.height - WINDOW.height) / 2;
    await waitFor(
      async () => {
        assert.equal(program.exitCode, null, `the program ended: ${output}`);
        await screenshot(xvfb.display, shot);
        const corner = await pixel(shot, left + 20, top + 20);
        // Inside the card's left padding, level with the window's middle.
        const card = await pixel(shot, left + WINDOW.width / 2 - 168, top + WINDOW.height / 2);
        return corner.every((c, i) => Math.abs(c - APP_BG[i]) <= 2) && card.every((c) => c >= 248);
      },
      30_000,
      'the lock screen to be painted',
    );
    // Let fonts settle before the picture that is kept.
    await new Promise((r) => setTimeout(r, 1000));
    await screenshot(xvfb.display, shot);
  });
});
