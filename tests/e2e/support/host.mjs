// Starting and driving the test host (build/zandell-test-host): the real setup
// hook and command dispatcher over HTTP, with a private temporary home so
// nothing touches the real one.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const ROOT = resolve(import.meta.dirname, '..', '..', '..');
export const BUILD = join(ROOT, 'build');
export const HOST_PATH = join(BUILD, 'zandell-test-host');
export const SCREENSHOTS = join(BUILD, 'test-output', 'screenshots');

export const hostMissing = existsSync(HOST_PATH)
  ? false
  : `${HOST_PATH} is not built yet: run ./dev build (the end-to-end tests need the test host)`;

const START_TIMEOUT_MS = 30_000;
// The host serves only bodies declared as JSON.
const JSON_BODY = { 'Content-Type': 'application/json' };

// A fresh home with every XDG folder inside it; kept across host restarts of
// one test so the key file and the data survive them.
export function makeHome(prefix = 'zk-e2e-') {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { home, env: dirs, remove: () => rmSync(home, { recursive: true, force: true }) };
}

// The environment for a program of ours: the temporary home, and no session
// bus, so the user key goes to the private key file in the temporary home
// instead of the desktop's keyring.
export function programEnv(home, extra = {}) {
  const env = { ...process.env, ...home.env, NO_AT_BRIDGE: '1', ...extra };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return env;
}

export async function startHost(home) {
  const child = spawn(HOST_PATH, ['--port', '0'], {
    env: programEnv(home),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const lines = createInterface({ input: child.stdout });
  const first = new Promise((resolveLine, rejectLine) => {
    const timer = setTimeout(() => rejectLine(new Error(`test host did not start in time: ${stderr}`)), START_TIMEOUT_MS);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolveLine(line);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      rejectLine(new Error(`test host ended with ${code} before listening: ${stderr}`));
    });
  });
  const line = await first;
  const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line.trim());
  if (!match) {
    child.kill('SIGTERM');
    throw new Error(`unexpected first line from the test host: ${line}`);
  }
  const url = match[1];
  return {
    url,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await exited;
    },
    // Answers for the next file dialogs: paths, or null for a cancel.
    async queueDialogs(answers) {
      const res = await fetch(`${url}/dialogs`, { method: 'POST', headers: JSON_BODY, body: JSON.stringify(answers) });
      if (!res.ok) throw new Error(`POST /dialogs answered ${res.status}`);
    },
    // One command straight to the dispatcher: { status, value }.
    async invoke(cmd, args = {}) {
      const res = await fetch(`${url}/invoke`, { method: 'POST', headers: JSON_BODY, body: JSON.stringify({ cmd, args }) });
      return { status: res.status, value: JSON.parse(await res.text()) };
    },
  };
}

// Fills a home's vault through the test host before a window opens on it: `fill(invoke)` gets an
// invoke that resolves with the reply or throws the command's error.
export async function seedThroughHost(home, fill) {
  const host = await startHost(home);
  try {
    const invoke = async (cmd, args) => {
      const reply = await host.invoke(cmd, args);
      if (reply.status !== 200) throw new Error(`${cmd}: ${JSON.stringify(reply.value)}`);
      return reply.value;
    };
    await invoke('open_vault');
    await fill(invoke);
  } finally {
    await host.stop();
  }
}
