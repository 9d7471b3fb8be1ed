// A private X server for the real program's window, and pictures of it.
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const SCREEN = { width: 1280, height: 900 };

export const displayToolsMissing = ['/usr/bin/Xvfb', '/usr/bin/import', '/usr/bin/xdotool', '/usr/bin/convert'].find(
  (tool) => !existsSync(tool),
);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startXvfb() {
  let n = 140;
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n += 1;
  const child = spawn('/usr/bin/Xvfb', [`:${n}`, '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'], {
    stdio: 'ignore',
  });
  for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${n}`); i += 1) await sleep(100);
  if (!existsSync(`/tmp/.X11-unix/X${n}`)) {
    child.kill('SIGTERM');
    throw new Error(`Xvfb :${n} did not start`);
  }
  return {
    display: `:${n}`,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await exited;
    },
  };
}

export async function findWindow(display, name) {
  try {
    const { stdout } = await run('/usr/bin/xdotool', ['search', '--name', name], { env: { ...process.env, DISPLAY: display } });
    return stdout.trim().split('\n').filter(Boolean)[0] ?? null;
  } catch {
    return null;
  }
}

export async function screenshot(display, path) {
  await run('/usr/bin/import', ['-window', 'root', path], { env: { ...process.env, DISPLAY: display } });
}

// Colour of one pixel as [r, g, b].
export async function pixel(path, x, y) {
  const { stdout } = await run('/usr/bin/convert', [path, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
  return stdout.trim().split(',').map(Number);
}

export async function waitFor(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(250);
  }
}
