// The real program (build/zandell --automation) in its WebKitGTK window, driven by WebKitWebDriver,
// each window on a private X server and a private session bus, in a temporary home:
//
//   const home = makeHome();                                   // from host.mjs; reusable
//   const w = await openRealWindow({ home, pastTour: true, width: 1120, height: 760 });
//   w.session                                                  // a webdriver.mjs Session
//   await w.shoot('item-list', { mask: ['.card-date'] })       // light + dark, compared;
//   afterEach(() => w?.assertScreenshots())                    // fails the test that took one
//   await w.setScheme('dark'); await w.chooser(path)           // portal scheme; GTK file chooser
//   await w.keys('shift+F10', 'Down', 'Return')                // real X key events, page settled after each
//   await w.invoke('list_items', { category, search: null })  // a command through the bridge
//   await w.opened()                                           // paths given to the default app
//   await w.resize(860, 600); await w.reload(); await w.pageErrors()
//   await w.close()                                            // DELETE the session: the program ends
//   const d = await startDesktop(home)                         // the same Xvfb + bus, no window
//
// pageHelpers(w.session) in page.mjs finds controls by text, label and placeholder.
//
// The bus has no keyring, so the program keeps its user key in the temporary home's key file; it
// has a stand-in desktop portal (build/zandell-fake-portal) whose colour scheme the tests switch,
// which is how the window goes dark; GTK_USE_PORTAL=0 keeps the file choosers GTK's own. Opening
// a file with its default application runs a recorder (a desktop entry and mimeapps.list in the
// home) that notes the path. Everything the program writes stays in the home.
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { BUILD, programEnv } from './host.mjs';
import { checkScreenshot, REAL_SCREENSHOTS } from './screenshots.mjs';
import { eventually, poll, readWhen, startDriver, track, WEBKIT_DRIVER } from './webdriver.mjs';

export { eventually, poll, readWhen };

const run = promisify(execFile);
export const PROGRAM = join(BUILD, 'zandell');
export const FAKE_PORTAL = join(BUILD, 'zandell-fake-portal');
export const WINDOW = { width: 1120, height: 760 };
export const SCREEN = { width: 1700, height: 1100 };
export const FIRST_LAUNCH_KEY = 'dravikstow-first-launch-done';
const TOOLS = ['/usr/bin/Xvfb', '/usr/bin/xdotool', '/usr/bin/dbus-daemon', WEBKIT_DRIVER];

// Why the real-window tests cannot run here, or false.
export const realWindowMissing =
  ([PROGRAM, FAKE_PORTAL].find((p) => !existsSync(p)) && 'build/zandell is not built yet: run ./dev build') ||
  (TOOLS.find((t) => !existsSync(t)) && `${TOOLS.find((t) => !existsSync(t))} is missing: ./dev installs it`) ||
  false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function stopChild(child, signal = 'SIGTERM') {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill(signal);
  await exited;
}

// Xvfb picks the display itself (-displayfd): it takes the first number whose lock file and
// sockets it can have, so a server that shares the abstract socket names but not /tmp (one in a
// chroot, or another test's) is never joined by mistake.
export async function startXvfb({ width = SCREEN.width, height = SCREEN.height } = {}) {
  const child = track(spawn('/usr/bin/Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }));
  const [line] = await once(createInterface({ input: child.stdio[3] }), 'line', { signal: AbortSignal.timeout(10_000) }).catch(() => ['']);
  const n = line.trim();
  if (!/^[0-9]+$/.test(n)) {
    await stopChild(child);
    throw new Error('Xvfb did not start');
  }
  return { display: `:${n}`, stop: () => stopChild(child) };
}

// A private session bus: { address, stop }.
export async function startBus(env) {
  const child = track(spawn('/usr/bin/dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] }));
  const [line] = await once(createInterface({ input: child.stdout }), 'line', { signal: AbortSignal.timeout(10_000) }).catch(() => ['']);
  if (!line) {
    await stopChild(child);
    throw new Error('dbus-daemon did not start');
  }
  return { address: line.trim(), stop: () => stopChild(child) };
}

// The stand-in portal on the bus in `env`: { setScheme('light' | 'dark'), stop }.
export async function startPortal(env, scheme = 'light') {
  const child = track(spawn(FAKE_PORTAL, [scheme], { env, stdio: ['pipe', 'pipe', 'inherit'] }));
  const lines = createInterface({ input: child.stdout });
  const ended = once(child, 'exit').then(() => {
    throw new Error('the fake portal ended');
  });
  ended.catch(() => {});
  const next = () => Promise.race([once(lines, 'line').then(([l]) => l), ended]);
  if ((await next()) !== 'ready') throw new Error('the fake portal did not start');
  return {
    async setScheme(name) {
      const answer = next();
      child.stdin.write(`${name}\n`);
      await answer;
    },
    stop: () => stopChild(child),
  };
}

// A default application for every type the program opens and for web links, which records the
// paths (files) and addresses (links) it is given, one a line.
function installRecorder(home) {
  const script = join(home.home, 'record-open.sh');
  const log = join(home.home, 'opened.txt');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o700);
  const apps = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  const entries = {
    'zk-open-recorder.desktop': { exec: '%f', types: ['text/plain', 'application/pdf', 'application/octet-stream', 'image/png', 'image/jpeg'] },
    'zk-link-recorder.desktop': { exec: '%u', types: ['x-scheme-handler/http', 'x-scheme-handler/https'] },
  };
  let defaults = '[Default Applications]\n';
  for (const [id, { exec, types }] of Object.entries(entries)) {
    writeFileSync(join(apps, id), `[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=${script} ${exec}\nMimeType=${types.join(';')};\n`);
    defaults += types.map((t) => `${t}=${id}\n`).join('');
  }
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), defaults);
  return log;
}

// Waits until the page has settled for a stable picture: fonts loaded, no animation or
// transition running, and two frames painted.
export async function settle(session) {
  await session.waitUntil(
    () =>
      session.executeAsync(`const done = arguments[arguments.length - 1];
        document.fonts.ready.then(() => {
          const busy = document.getAnimations().some((a) => a.playState === 'running' || a.playState === 'pending');
          requestAnimationFrame(() => requestAnimationFrame(() => done(!busy)));
        });`),
    { timeout: 30_000, what: 'animations to finish' },
  );
}

// The caret never shows in a picture, wherever the focus is.
const NO_CARET = `if (!document.getElementById('zk-test-no-caret')) {
  const style = document.createElement('style');
  style.id = 'zk-test-no-caret';
  style.textContent = '*, *::before, *::after { caret-color: transparent !important; }';
  document.head.append(style);
}`;

const MASK = `let style = document.getElementById('zk-test-mask');
if (!style) {
  style = document.createElement('style');
  style.id = 'zk-test-mask';
  document.head.append(style);
}
style.textContent = arguments[0] ? arguments[0] + ' { color: transparent !important; }' : '';`;

const WATCH_ERRORS = `if (!window.__zkTestErrors) {
  window.__zkTestErrors = [];
  addEventListener('error', (e) => window.__zkTestErrors.push(String(e.message)));
  addEventListener('unhandledrejection', (e) => window.__zkTestErrors.push(String(e.reason)));
}`;

async function waitForPage(session) {
  await session.waitUntil(() => session.execute(() => document.readyState === 'complete' && !!document.querySelector('#app *')), {
    timeout: 30_000,
    what: 'the page',
  });
}

// A private X server, a private session bus with the stand-in portal, and the environment for
// programs of ours in `home`: { env, display, portal, stop }. Every program gets a bus, or GLib
// would start one of its own that outlives the test.
export async function startDesktop(home, { scheme = 'light', env: extraEnv = {} } = {}) {
  const parts = {};
  try {
    parts.xvfb = await startXvfb();
    const base = programEnv(home, { DISPLAY: parts.xvfb.display, GDK_BACKEND: 'x11', GTK_A11Y: 'none', NO_AT_BRIDGE: '1', GTK_USE_PORTAL: '0', ...extraEnv });
    parts.bus = await startBus(base);
    const env = { ...base, DBUS_SESSION_BUS_ADDRESS: parts.bus.address };
    parts.portal = await startPortal(env, scheme);
    return { env, display: parts.xvfb.display, portal: parts.portal, stop: () => stopDesktop(parts) };
  } catch (e) {
    await stopDesktop(parts);
    throw e;
  }
}

async function stopDesktop(parts) {
  await parts.portal?.stop();
  await parts.bus?.stop();
  await parts.xvfb?.stop();
}

// xdotool on a display: resolves to its output.
export const xdotoolOn = (display) => async (...a) => {
  const { stdout } = await run('/usr/bin/xdotool', a, { env: { ...process.env, DISPLAY: display } });
  return stdout.trim();
};

// Answers the GTK file chooser the program shows: types the path into it and confirms; `null`
// cancels it with Escape. Resolves to the chooser's window id once it has closed.
export async function answerChooser(xdotool, display, path) {
  const id = await poll(
    async () => {
      const ids = (await xdotool('search', '--onlyvisible', '--name', '.').catch(() => '')).split('\n').filter(Boolean);
      for (const wid of ids) {
        const title = await xdotool('getwindowname', wid).catch(() => '');
        if (title && title !== 'Kestrova Zandell') return wid;
      }
      return null;
    },
    { timeout: 15_000, what: 'the file chooser' },
  ).catch(async (e) => {
    // What the screen showed instead, for the report.
    const shot = join(REAL_SCREENSHOTS, 'failure-no-chooser.png');
    await run('/usr/bin/import', ['-window', 'root', shot], { env: { ...process.env, DISPLAY: display } }).catch(() => {});
    const listed = await xdotool('search', '--name', '.').catch(() => '');
    throw new Error(`${e.message} (windows: ${listed.split('\n').join(' ')}; screen in ${shot})`);
  });
  // No window manager: the focus is given by hand, and the keys go to it through XTEST.
  await xdotool('windowfocus', '--sync', id);
  await sleep(300);
  if (path === null) {
    await xdotool('key', '--clearmodifiers', 'Escape');
  } else {
    // Ctrl+L opens the location field in either kind of chooser; a full path goes there.
    await xdotool('key', '--clearmodifiers', 'ctrl+l');
    await sleep(200);
    await xdotool('key', '--clearmodifiers', 'ctrl+a');
    await xdotool('type', '--delay', '5', path);
    await sleep(200);
    await xdotool('key', '--clearmodifiers', 'Return');
  }
  await poll(async () => !(await xdotool('search', '--onlyvisible', '--name', '.').catch(() => '')).split('\n').includes(id), {
    timeout: 30_000,
    what: 'the file chooser to close',
  });
  // A window manager gives the focus back to the window; there is none on this display, and
  // until the window has it again WebKit drops the first click and every key.
  const main = (await xdotool('search', '--onlyvisible', '--name', '^Kestrova Zandell$')).split('\n')[0];
  await xdotool('windowfocus', '--sync', main).catch(() => {});
  return id;
}

// `launcher` is a command the program is started through (say ['taskset', '-c', '0,1']), its
// path first.
export async function openRealWindow({ home, pastTour = true, width = WINDOW.width, height = WINDOW.height, scheme = 'light', args = ['--automation'], launcher = [], env: extraEnv = {} } = {}) {
  const desktop = await startDesktop(home, { scheme, env: extraEnv });
  const parts = { desktop };
  try {
    const { env } = desktop;
    const openedLog = installRecorder(home);
    const driverLog = join(home.home, 'driver.log');
    parts.driver = await startDriver({ env, log: driverLog });
    const browser = launcher.length ? { binary: launcher[0], args: [...launcher.slice(1), PROGRAM, ...args] } : { binary: PROGRAM, args };
    const session = await parts.driver.newSession({ 'webkitgtk:browserOptions': browser });
    await session.setTimeouts({ script: 30_000 });
    await session.setWindowRect({ width, height });
    await waitForPage(session);
    // The window takes its size a moment after the driver answers.
    await session.waitUntil(() => session.execute((a, b) => innerWidth === a && innerHeight === b, width, height), { what: `a ${width}x${height} page` });
    if (pastTour) {
      const shown = await session.execute((key) => {
        if (localStorage.getItem(key)) return true;
        localStorage.setItem(key, '1');
        return false;
      }, FIRST_LAUNCH_KEY);
      if (!shown) {
        await session.cmd('POST', '/refresh', {});
        await waitForPage(session);
      }
    }
    await session.execute(WATCH_ERRORS);
    let currentScheme = scheme;
    const differing = [];
    const window = {
      session,
      home,
      display: desktop.display,
      env,
      driverLog: () => parts.driver.output(),
      async setScheme(name) {
        await desktop.portal.setScheme(name);
        await session.waitUntil(() => session.execute((dark) => matchMedia('(prefers-color-scheme: dark)').matches === dark, name === 'dark'), {
          timeout: 30_000,
          what: `the ${name} scheme`,
        });
        currentScheme = name;
        await settle(session);
      },
      // Both schemes of what the window shows now, written and compared with the references;
      // `mask` lists selectors of text that changes between runs (dates): drawn transparent. Keeps the focus
      // where it is (`blur: true` moves it out of a text box first). A picture that differs does
      // not stop the flow: assertScreenshots() (in afterEach) fails the test it was taken in.
      async shoot(name, { mask = [], blur = false } = {}) {
        await session.execute(NO_CARET);
        if (blur) await session.execute(() => document.activeElement?.blur());
        const failures = [];
        const back = currentScheme;
        // Masked text is drawn transparent: its box and everything over it stay in the picture.
        await session.execute(MASK, mask.join(', '));
        try {
          for (const s of ['light', 'dark']) {
            if (currentScheme !== s) await window.setScheme(s);
            else await settle(session);
            const failure = checkScreenshot(`${name}-${s}`, await session.screenshot());
            if (failure) failures.push(failure);
          }
        } finally {
          await session.execute(MASK, '');
        }
        if (currentScheme !== back) await window.setScheme(back);
        differing.push(...failures);
      },
      assertScreenshots() {
        const found = differing.splice(0);
        if (found.length) throw new Error(found.join('\n'));
      },
      xdotool: xdotoolOn(desktop.display),
      // Real X key events, as xdotool names the keys (Return, shift+Tab, Down), each followed by a settled page.
      async keys(...names) {
        for (const name of names) {
          await window.xdotool('key', '--clearmodifiers', name);
          await settle(session);
        }
      },
      // Answers the GTK file chooser the program shows: types the path into it and confirms;
      // `null` cancels it with Escape.
      chooser: (path) => answerChooser(window.xdotool, desktop.display, path),
      // Loads the page afresh (after data was made through the bridge, say).
      async reload() {
        await session.cmd('POST', '/refresh', {});
        await waitForPage(session);
        await session.execute(WATCH_ERRORS);
      },
      // The window's size in CSS pixels; resolves once the page has the new size and settled.
      async resize(w, h) {
        await session.setWindowRect({ width: w, height: h });
        await session.waitUntil(() => session.execute((a, b) => innerWidth === a && innerHeight === b, w, h), { what: `a ${w}x${h} page` });
        await settle(session);
      },
      // Errors the page raised since it was loaded (uncaught ones and unhandled rejections).
      pageErrors: () => session.execute(() => window.__zkTestErrors ?? []),
      // One command through the page's own bridge: resolves to its reply, rejects with the
      // error text (the way the front end sees both).
      async invoke(cmd, args = {}) {
        const { ok, value } = await session.executeAsync(
          `const done = arguments[arguments.length - 1];
          window.__ZANDELL__.invoke(arguments[0], arguments[1]).then((value) => done({ ok: true, value: value ?? null }), (e) => done({ ok: false, value: String(e) }));`,
          cmd,
          args,
        );
        if (!ok) throw new Error(`${cmd}: ${value}`);
        return value;
      },
      // Paths the default application was started with, in order.
      opened() {
        return existsSync(openedLog) ? readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : [];
      },
      // Ends the session (and so the program); resolves to 0 once the driver has deleted it.
      async close() {
        let status = null;
        try {
          await session.delete();
          status = 0;
        } finally {
          await parts.driver.stop();
          await desktop.stop();
        }
        return status;
      },
    };
    return window;
  } catch (e) {
    await parts.driver?.stop();
    await desktop.stop();
    throw e;
  }
}
