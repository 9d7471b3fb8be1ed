// A small W3C WebDriver client over plain HTTP (node's fetch), for WebKitWebDriver driving the
// real program. No npm package: the protocol is a handful of JSON requests.
//
//   const driver = await startDriver({ env });            // WebKitWebDriver on a free port
//   const s = await driver.newSession(capabilities);      // a Session; real-window.mjs has ours
//   const el = await s.waitFor('css', { text, visible, timeout }); const els = await s.findAll(css)
//   await el.click(); await el.sendKeys('text', Key.ENTER); await el.text(); await el.rect()
//   await s.pressKeys(Key.SHIFT, Key.F10)                 // a chord through the actions API
//   await s.contextClick(el | {x, y}, { releaseAt }); await s.clickAt(el | {x, y}); s.moveTo(..)
//   await s.execute(fnOrBody, ...args); await s.executeAsync(body, ...args)  // body gets `done`
//   await s.screenshot() -> PNG Buffer; await s.setWindowRect({ width, height })
//   await s.waitUntil(async () => value, { timeout, what }); await s.delete(); await driver.stop()
//   await eventually(read, expected)                       // polls a reading until it is `expected`
//   const r = await readWhen(read, (r) => ready)           // polls until ready, then assert on r
//
// Elements found through a Session are Element objects; passing one to execute() hands the DOM
// node to the script. Errors carry the driver's error code and message.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { closeSync, openSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { isDeepStrictEqual } from 'node:util';

export const WEBKIT_DRIVER = '/usr/bin/WebKitWebDriver';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// Generous for CI's two cores; it only matters when something never comes.
const DEFAULT_WAIT_MS = 20_000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The WebDriver code points of the special keys.
export const Key = Object.freeze({
  NULL: '\uE000',
  BACKSPACE: '\uE003',
  TAB: '\uE004',
  ENTER: '\uE007',
  SHIFT: '\uE008',
  CONTROL: '\uE009',
  ALT: '\uE00A',
  ESCAPE: '\uE00C',
  SPACE: '\uE00D',
  PAGE_UP: '\uE00E',
  PAGE_DOWN: '\uE00F',
  END: '\uE010',
  HOME: '\uE011',
  ARROW_LEFT: '\uE012',
  ARROW_UP: '\uE013',
  ARROW_RIGHT: '\uE014',
  ARROW_DOWN: '\uE015',
  DELETE: '\uE017',
  F10: '\uE03A',
});

// The nudge paints the top left pixel nearly transparent black and back, a level or two of
// difference there (within any comparison's tolerance); an element that paints nothing would
// not always make a frame.
const NUDGE_START = `if (!window.__zkNudge) {
  const el = document.createElement('div');
  el.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
  document.documentElement.append(el);
  let n = 0;
  const paint = () => { el.style.background = n++ % 2 ? 'rgba(0,0,0,0.01)' : 'rgba(0,0,0,0.005)'; };
  paint();
  const timer = setInterval(paint, 16);
  window.__zkNudge = () => { clearInterval(timer); el.remove(); window.__zkNudge = null; };
  setTimeout(() => window.__zkNudge?.(), 60000);
}`;
const NUDGE_STOP = 'window.__zkNudge?.()';

// Polls until `check` gives something truthy; its last error is in the timeout's message.
export async function poll(check, { timeout = DEFAULT_WAIT_MS, what = 'a condition', interval = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(interval);
  }
}

// Reads `read()` until it deep-equals `expected` and gives it; past the limit fails as
// assert.deepStrictEqual does, on the last reading. For what an action shows a moment later.
export async function eventually(read, expected, { message, ...options } = {}) {
  let last;
  let readOnce = false;
  await poll(async () => {
    last = await read();
    readOnce = true;
    return isDeepStrictEqual(last, expected);
  }, { what: message ?? JSON.stringify(expected), ...options }).catch((e) => {
    if (!readOnce) throw e;
  });
  assert.deepStrictEqual(last, expected, message);
  return last;
}

// Reads `read()` until `ready(reading)` holds or the limit passes, and gives the last reading: the
// asserts that follow check it, with their own messages.
export async function readWhen(read, ready, options = {}) {
  let last;
  let readOnce = false;
  await poll(async () => {
    last = await read();
    readOnce = true;
    return ready(last);
  }, { what: 'a reading', ...options }).catch((e) => {
    if (!readOnce) throw e;
  });
  return last;
}

// Helpers a test started are ended with it, even when it ends abruptly (an uncaught error, a
// timeout): `track` them.
const live = new Set();
process.on('exit', () => live.forEach((child) => child.kill('SIGTERM')));
export function track(child) {
  live.add(child);
  child.once('exit', () => live.delete(child));
  return child;
}

export class WebDriverError extends Error {
  constructor(code, message) {
    super(`${code}: ${message}`);
    this.code = code;
  }
}

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// Every command answers within this, or fails: a test never hangs on the driver.
const REQUEST_TIMEOUT_MS = 90_000;

async function request(method, url, body) {
  let res;
  let text;
  try {
    res = await fetch(url, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
    });
    text = await res.text();
  } catch (e) {
    throw new WebDriverError('no answer', `${method} ${url.replace(/^.*\/session/, '/session')}: ${e.message}`);
  }
  let reply;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new WebDriverError('invalid reply', `${method} ${url} answered ${res.status}: ${text}`);
  }
  const value = reply?.value;
  if (!res.ok || (value && typeof value === 'object' && typeof value.error === 'string')) {
    throw new WebDriverError(value?.error ?? res.status, `${method} ${url.replace(/^.*\/session/, '/session')}: ${value?.message ?? text}`);
  }
  return value;
}

// WebKitWebDriver on a free local port. `env` is the environment the driver and so the
// program get (the program inherits it, with WEBKIT_INSPECTOR_SERVER added by the driver).
// Its output and the program's go to the file `log` (no pipe: the program's helper processes
// inherit it and may outlive the driver).
export async function startDriver({ env = process.env, log = '/dev/null' } = {}) {
  const port = await freePort();
  const fd = openSync(log, 'a');
  const child = track(spawn(WEBKIT_DRIVER, [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', fd, fd] }));
  closeSync(fd);
  const output = () => (log === '/dev/null' ? '' : readFileSync(log, 'utf8').slice(-4000));
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i += 1) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}: ${output()}`);
    try {
      const status = await request('GET', `${url}/status`);
      if (status?.ready !== false) break;
    } catch {
      // not listening yet
    }
    if (i > 100) throw new Error(`WebKitWebDriver did not answer on ${url}: ${output()}`);
    await sleep(100);
  }
  return {
    url,
    output,
    async newSession(capabilities, { timeout = 60_000 } = {}) {
      let timer;
      const started = await Promise.race([
        request('POST', `${url}/session`, { capabilities: { alwaysMatch: capabilities } }),
        new Promise((_, reject) => {
          timer = setTimeout(() => reject(new Error(`no session within ${timeout} ms: ${output()}`)), timeout);
        }),
      ]).finally(() => clearTimeout(timer));
      return new Session(url, started.sessionId, started.capabilities);
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await exited;
    },
  };
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }
  toJSON() {
    return { [ELEMENT]: this.id };
  }
  #cmd(method, path, body) {
    return this.session.cmd(method, `/element/${this.id}${path}`, body);
  }
  click() {
    return this.#cmd('POST', '/click', {});
  }
  // Text and special keys (Key.*) typed into the element; for <input type=file>, file paths
  // separated by newlines.
  sendKeys(...parts) {
    return this.#cmd('POST', '/value', { text: parts.join('') });
  }
  clear() {
    return this.#cmd('POST', '/clear', {});
  }
  // The element's rendered text. WebKitWebDriver's own Get Element Text (and Is Displayed) call
  // an element with `display: -webkit-box` (a line-clamped title) hidden and empty, so both ask
  // the page instead.
  text() {
    return this.session.execute((el) => el.innerText, this);
  }
  attribute(name) {
    return this.#cmd('GET', `/attribute/${encodeURIComponent(name)}`);
  }
  property(name) {
    return this.#cmd('GET', `/property/${encodeURIComponent(name)}`);
  }
  css(name) {
    return this.#cmd('GET', `/css/${encodeURIComponent(name)}`);
  }
  rect() {
    return this.#cmd('GET', '/rect');
  }
  displayed() {
    return this.session.execute((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true });
    }, this);
  }
  async find(css) {
    return this.session.element(await this.#cmd('POST', '/element', { using: 'css selector', value: css }));
  }
  async findAll(css) {
    return (await this.#cmd('POST', '/elements', { using: 'css selector', value: css })).map((e) => this.session.element(e));
  }
  async screenshot() {
    await this.session.execute(NUDGE_START);
    try {
      return Buffer.from(await this.#cmd('GET', '/screenshot'), 'base64');
    } finally {
      await this.session.execute(NUDGE_STOP).catch(() => {});
    }
  }
}

export class Session {
  constructor(url, id, capabilities) {
    this.base = `${url}/session/${id}`;
    this.id = id;
    this.capabilities = capabilities;
  }
  cmd(method, path, body) {
    return request(method, `${this.base}${path}`, body);
  }
  element(reference) {
    return new Element(this, reference[ELEMENT]);
  }
  // Element references in a script's result become Element objects.
  #revive(value) {
    if (Array.isArray(value)) return value.map((v) => this.#revive(v));
    if (value && typeof value === 'object') {
      if (typeof value[ELEMENT] === 'string') return this.element(value);
      return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, this.#revive(v)]));
    }
    return value;
  }
  async find(css) {
    return this.element(await this.cmd('POST', '/element', { using: 'css selector', value: css }));
  }
  async findAll(css) {
    return (await this.cmd('POST', '/elements', { using: 'css selector', value: css })).map((e) => this.element(e));
  }
  // Polls until `check` gives something truthy; its last error is in the timeout's message.
  waitUntil(check, options) {
    return poll(check, options);
  }
  // The first element matching `css` (whose text contains `text`, when given), once it is there
  // (and shown, unless visible is false).
  waitFor(css, { text, visible = true, timeout } = {}) {
    return this.waitUntil(
      async () => {
        for (const el of await this.findAll(css)) {
          if (visible && !(await el.displayed())) continue;
          if (text !== undefined && !(await el.text()).includes(text)) continue;
          return el;
        }
        return null;
      },
      { timeout, what: `${css}${text ? ` with "${text}"` : ''}` },
    );
  }
  // Waits until nothing matches `css` (with `text`, when given) any more.
  waitGone(css, { text, timeout } = {}) {
    return this.waitUntil(
      async () => {
        for (const el of await this.findAll(css)) {
          if (text === undefined || (await el.text()).includes(text)) return false;
        }
        return true;
      },
      { timeout, what: `${css}${text ? ` with "${text}"` : ''} to go` },
    );
  }
  // Runs a function (or a function body) in the page; Element arguments arrive as DOM nodes.
  execute(script, ...args) {
    const body = typeof script === 'function' ? `return (${script}).apply(null, arguments);` : script;
    return this.cmd('POST', '/execute/sync', { script: body, args }).then((v) => this.#revive(v));
  }
  // Runs a function body whose last argument is the callback that ends it with a value.
  executeAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args }).then((v) => this.#revive(v));
  }
  setTimeouts(timeouts) {
    return this.cmd('POST', '/timeouts', timeouts);
  }
  // The viewport as a PNG. WebKitGTK answers with the next painted frame, and an idle page
  // paints none: a transparent, empty element is restyled every frame until the picture is there.
  async screenshot() {
    await this.execute(NUDGE_START);
    try {
      return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute(NUDGE_STOP).catch(() => {});
    }
  }
  windowRect() {
    return this.cmd('GET', '/window/rect');
  }
  setWindowRect(rect) {
    return this.cmd('POST', '/window/rect', rect);
  }
  title() {
    return this.cmd('GET', '/title');
  }
  url() {
    return this.cmd('GET', '/url');
  }
  actions(actions) {
    return this.cmd('POST', '/actions', { actions });
  }
  releaseActions() {
    return this.cmd('DELETE', '/actions');
  }
  // Keys pressed together and released in reverse order (Key.SHIFT, Key.F10), to the focus.
  async pressKeys(...keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    await this.actions([{ type: 'key', id: 'keyboard', actions: [...down, ...up] }]);
  }
  // Types text and keys to whatever has the focus.
  async typeKeys(text) {
    const actions = [...text].flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    await this.actions([{ type: 'key', id: 'keyboard', actions }]);
  }
  #move(target) {
    const origin = target instanceof Element ? target.toJSON() : 'viewport';
    const x = target instanceof Element ? 0 : Math.round(target.x);
    const y = target instanceof Element ? 0 : Math.round(target.y);
    return { type: 'pointerMove', duration: 0, origin, x, y };
  }
  async #pointer(target, button, releaseAt) {
    const release = releaseAt ? [this.#move(releaseAt)] : [];
    await this.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [this.#move(target), { type: 'pointerDown', button }, ...release, { type: 'pointerUp', button }],
      },
    ]);
  }
  // A primary click at a point of the viewport ({x, y}) or the middle of an Element.
  clickAt(target) {
    return this.#pointer(target, 0);
  }
  // A secondary (right) click. WebKitGTK 2.50 reports the release of the right button as one of
  // the primary button, so the page also gets a click; `releaseAt` (a point or Element off the
  // target) releases it elsewhere, so that click goes to what both have in common instead.
  contextClick(target, { releaseAt } = {}) {
    return this.#pointer(target, 2, releaseAt);
  }
  async moveTo(target) {
    await this.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [this.#move(target)] }]);
  }
  async delete() {
    await this.cmd('DELETE', '');
  }
}
