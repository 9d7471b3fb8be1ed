// The program started the way a person starts it: no --automation, no WebDriver, so the window is
// an ordinary X client and the page gets the keyboard only the way X gives it. The tests drive it
// with real X key events (xdotool) and read what happened from what the program leaves behind (the
// data, a saved file), since nothing can look inside the page:
//
//   const w = await openPlainWindow({ home });   // a private desktop; resolves once the page is still
//   await w.keys('Tab', 'shift+Tab'); await w.type('text'); await w.chooser(path)
//   await w.press('Return')                      // a key that changes the window; waits for the change
//   await w.still()                              // waits until the window's picture stops changing
//   await w.click(x, y)                          // a real press of the mouse's first button, in window pixels
//   await w.frame()                              // the window's pixels: { width, height, rgb }
//   await w.shot(path)                           // a PNG of the window
//   await w.close()                              // ends the program and the desktop
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { createHash } from 'node:crypto';
import { promisify } from 'node:util';
import { answerChooser, poll, PROGRAM, startDesktop, xdotoolOn } from './real-window.mjs';
import { track } from './webdriver.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function openPlainWindow({ home, scheme = 'light' }) {
  const desktop = await startDesktop(home, { scheme });
  let child;
  try {
    child = track(spawn(PROGRAM, [], { env: desktop.env, stdio: ['ignore', 'ignore', 'pipe'] }));
    // What the program said, for the failure's message should its window never come.
    let said = '';
    child.stderr.setEncoding('utf8').on('data', (text) => { said += text; });
    const xdotool = xdotoolOn(desktop.display);
    // A first start on a busy machine can be slow; a program that ended is not waited for.
    const found = await poll(async () => {
      if (child.exitCode !== null || child.signalCode !== null) return { ended: child.exitCode ?? child.signalCode };
      const id = (await xdotool('search', '--onlyvisible', '--name', '^Kestrova Zandell$').catch(() => '')).split('\n')[0];
      return id && { id };
    }, { timeout: 120_000, what: 'the window' }).catch((e) => {
      throw new Error(`${e.message}; the program said: ${said || '(nothing)'}`);
    });
    if (found.ended !== undefined) throw new Error(`the program ended (${found.ended}) before its window showed; it said: ${said || '(nothing)'}`);
    const { id } = found;
    // No window manager on this display: the window gets the keyboard focus by hand, as a click on
    // it would give it.
    await xdotool('windowfocus', '--sync', id);
    const rgb = async () =>
      (await run('/usr/bin/import', ['-window', id, '-depth', '8', 'rgb:-'], { env: { ...process.env, DISPLAY: desktop.display }, encoding: 'buffer', maxBuffer: 64 << 20 })).stdout;
    const picture = async () => createHash('sha1').update(await rgb()).digest('hex');
    const w = {
      xdotool,
      display: desktop.display,
      async frame() {
        const geometry = await xdotool('getwindowgeometry', '--shell', id);
        const size = Object.fromEntries(geometry.split('\n').map((line) => line.split('=')));
        return { width: Number(size.WIDTH), height: Number(size.HEIGHT), rgb: await rgb() };
      },
      // The pointer moves there first, so the page sees it arrive the way a hand brings it.
      async click(x, y) {
        await xdotool('mousemove', '--window', id, String(x), String(y));
        await sleep(150);
        await xdotool('click', '1');
      },
      // A PNG of the window, for a person to look at.
      shot: (path) => run('/usr/bin/import', ['-window', id, path], { env: { ...process.env, DISPLAY: desktop.display } }),
      // Until two pictures of the window `quiet` ms apart are the same (animations and loads over). The
      // first is taken a moment after the call: a step of the tour moves 200 ms after its key.
      async still(quiet = 800) {
        await sleep(400);
        let last = await picture();
        await poll(
          async () => {
            await sleep(quiet);
            const now = await picture();
            const same = now === last;
            last = now;
            return same;
          },
          { timeout: 30_000, what: 'the window to be still', interval: 0 },
        );
      },
      // A key that changes what the window shows (a step of the tour, a page): resolves once the picture
      // has changed and then stood still. Waiting for stillness alone is not enough on a busy machine, where
      // a step may move only after a second picture as old as the first.
      async press(name) {
        const before = await picture();
        await xdotool('key', '--clearmodifiers', name);
        await poll(async () => (await picture()) !== before, { timeout: 15_000, what: `the window to change after ${name}` });
        await w.still();
      },
      // Key names as xdotool spells them (Return, Tab, shift+Tab, Menu, Page_Down), one after another.
      async keys(...names) {
        for (const name of names) {
          await xdotool('key', '--clearmodifiers', name);
          await sleep(120);
        }
      },
      // Types `text` and waits until the page has taken it all: a key sent while the web process still
      // works through the last ones may be dropped on a busy machine.
      async type(text) {
        await xdotool('type', '--delay', '30', text);
        await w.still();
      },
      chooser: (path) => answerChooser(xdotool, desktop.display, path),
      async close() {
        if (child.exitCode === null && child.signalCode === null) {
          const exited = once(child, 'exit');
          child.kill('SIGTERM');
          await exited;
        }
        await desktop.stop();
      },
    };
    await w.still();
    return w;
  } catch (e) {
    child?.kill('SIGTERM');
    await desktop.stop();
    throw e;
  }
}
