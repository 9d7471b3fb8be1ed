// The Debian package that ./dev package writes: its control fields, exactly the files it holds,
// what lintian says of it, and the program unpacked from it showing its window.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { startXvfb } from '../e2e/support/real-window.mjs';
import { BUILD, SCREENSHOTS, makeHome, programEnv } from '../e2e/support/host.mjs';

const DISPLAY_TOOLS = ['/usr/bin/Xvfb', '/usr/bin/import', '/usr/bin/xdotool', '/usr/bin/xwininfo'];
const displayToolsMissing = DISPLAY_TOOLS.find((tool) => !existsSync(tool));
const screenshot = (display, path) => run('/usr/bin/import', ['-window', 'root', path], { env: { ...process.env, DISPLAY: display } });

async function waitFor(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

const run = promisify(execFile);
const DEB = join(BUILD, 'kestrova-zandell_1.0.0_amd64.deb');
const ICON_SIZES = [16, 24, 32, 48, 64, 256];

// What the program needs at run time without linking it.
const UNLINKED_DEPENDS = ['libgl1-mesa-dri', 'fonts-noto-cjk', 'fonts-open-sans'];

const EXPECTED_FILES = [
  './usr/bin/zandell',
  './usr/share/applications/com.kestrova.zandell.desktop',
  ...ICON_SIZES.map((s) => `./usr/share/icons/hicolor/${s}x${s}/apps/com.kestrova.zandell.png`),
  './usr/share/doc/kestrova-zandell/changelog.gz',
  './usr/share/doc/kestrova-zandell/copyright',
  './usr/share/man/man1/zandell.1.gz',
].sort();

const skip = !existsSync(DEB) && `${DEB} is not built: ./dev package builds it`;

async function output(command, args, options = {}) {
  const { stdout } = await run(command, args, { maxBuffer: 64 << 20, ...options });
  return stdout;
}

// The control file as a map of field to value; continuation lines stay in the value.
function parseControl(text) {
  const fields = new Map();
  let last = null;
  for (const line of text.split('\n')) {
    if (/^\s/.test(line) && last) fields.set(last, `${fields.get(last)}\n${line}`);
    else if (line.includes(':')) {
      last = line.slice(0, line.indexOf(':'));
      fields.set(last, line.slice(line.indexOf(':') + 1).trim());
    }
  }
  return fields;
}

// Package names of a relation field, every alternative counted.
const relationNames = (value = '') =>
  value
    .split(/[,|]/)
    .map((p) => p.trim().split(/[\s(:]/)[0])
    .filter(Boolean);

// The Debian package each library the program links comes from.
async function linkedLibraryPackages(program) {
  const dynamic = await output('readelf', ['-d', program]);
  const needed = [...dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
  assert.ok(needed.length > 0, dynamic);
  // Matched by name in the architecture's folder: dpkg knows some under /lib, some under /usr/lib.
  const owners = await output('dpkg-query', ['-S', ...needed.map((soname) => `*/x86_64-linux-gnu/${soname}`)]);
  const packages = new Map();
  for (const line of owners.trim().split('\n')) {
    const match = /^([^:,\s]+)(?::[a-z0-9]+)?: \S*\/([^/\s]+)$/.exec(line);
    if (match && needed.includes(match[2])) packages.set(match[2], match[1]);
  }
  for (const soname of needed) assert.ok(packages.has(soname), `no package holds ${soname}:\n${owners}`);
  return packages;
}

// The program's own top-level window once it is mapped (GDK's hidden leader window has the title
// too).
async function programWindow(display) {
  try {
    const ids = await output('xdotool', ['search', '--onlyvisible', '--name', '^Kestrova Zandell$'], {
      env: { ...process.env, DISPLAY: display },
    });
    return ids.trim().split('\n').filter(Boolean)[0] ?? null;
  } catch {
    return null;
  }
}

describe('the Debian package', { skip }, () => {
  let root;
  let control;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'zk-deb-'));
    await run('dpkg-deb', ['-x', DEB, join(root, 'files')]);
    await run('dpkg-deb', ['-e', DEB, join(root, 'control')]);
    control = parseControl(readFileSync(join(root, 'control', 'control'), 'utf8'));
  });

  after(() => root && rmSync(root, { recursive: true, force: true }));

  it('names itself, its maker and its place in the archive', () => {
    const expected = {
      Package: 'kestrova-zandell',
      Version: '1.0.0',
      Architecture: 'amd64',
      Section: 'utils',
      Priority: 'optional',
    };
    for (const [field, value] of Object.entries(expected)) assert.equal(control.get(field), value, field);
    assert.match(control.get('Maintainer'), /^zandell <[^\s@<>]+@[^\s@<>]+\.[a-z]+>$/);
    assert.match(control.get('Homepage'), /^https:\/\/\S+$/);
    const [summary, ...long] = control.get('Description').split('\n');
    assert.equal(summary, 'Kestrova Zandell - 轻量个人资料管理软件');
    assert.ok(long.length >= 2, 'a long description follows the summary');
    for (const line of long) assert.match(line, /^ \S.{0,78}$/, 'long description lines start with one space');
  });

  it('depends on every library the program links and on what it needs unlinked', async () => {
    const depends = relationNames(control.get('Depends'));
    const linked = await linkedLibraryPackages(join(root, 'files/usr/bin/zandell'));
    for (const [soname, pkg] of linked) assert.ok(depends.includes(pkg), `${soname} (${pkg}) missing from Depends: ${control.get('Depends')}`);
    for (const pkg of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsecret-1-0', 'libargon2-1', 'libssl3']) {
      assert.ok([...linked.values()].includes(pkg), `the program links nothing of ${pkg}`);
    }
    for (const pkg of UNLINKED_DEPENDS) assert.ok(depends.includes(pkg), `${pkg} missing from Depends`);
    // The keyring is welcome, not required: without it the user key goes to a private file.
    assert.ok(relationNames(control.get('Recommends')).includes('gnome-keyring'));
    assert.ok(!relationNames(control.get('Depends')).includes('gnome-keyring'));
  });

  it('holds exactly the program, its desktop files and its documents, owned by root', async () => {
    const listing = (await output('dpkg-deb', ['--contents', DEB])).trim().split('\n');
    const entries = listing.map((line) => {
      const [mode, owner] = line.split(/\s+/);
      return { mode, owner, path: line.slice(line.indexOf(' ./') + 1) };
    });
    const files = entries.filter((e) => !e.mode.startsWith('d')).map((e) => e.path).sort();
    assert.deepEqual(files, EXPECTED_FILES);
    for (const e of entries) {
      assert.equal(e.owner, 'root/root', e.path);
      const want = e.mode.startsWith('d') || e.path === './usr/bin/zandell' ? 'rwxr-xr-x' : 'rw-r--r--';
      assert.equal(e.mode.slice(1), want, e.path);
    }
    // No maintainer scripts: installing and removing never touch a user's files.
    assert.deepEqual(readdirSync(join(root, 'control')).sort(), ['control', 'md5sums']);
  });

  it('ships the program stripped', async () => {
    const sections = await output('readelf', ['-S', '-W', join(root, 'files/usr/bin/zandell')]);
    assert.doesNotMatch(sections, /\.symtab|\.debug_/);
  });

  it('has a desktop entry that starts the packaged program with the packaged icon', async () => {
    const entryPath = join(root, 'files/usr/share/applications/com.kestrova.zandell.desktop');
    await run('desktop-file-validate', [entryPath]);
    const entry = readFileSync(entryPath, 'utf8');
    const exec = /^Exec=(\S+)/m.exec(entry)?.[1];
    assert.ok(existsSync(join(root, 'files/usr/bin', exec)), `Exec=${exec} is not in the package`);
    const icon = /^Icon=(\S+)$/m.exec(entry)?.[1];
    for (const s of ICON_SIZES) assert.ok(existsSync(join(root, `files/usr/share/icons/hicolor/${s}x${s}/apps/${icon}.png`)));
  });

  it('gets no error from lintian', async () => {
    // lintian exits non-zero on an error; its report is read either way. The caches it leaves
    // in the temporary folder go with the test's own folder.
    const env = { ...process.env, TMPDIR: root };
    const report = await run('lintian', ['--no-tag-display-limit', '--display-info', DEB], { maxBuffer: 16 << 20, env }).then(
      (r) => r.stdout,
      (e) => e.stdout ?? String(e),
    );
    if (report.trim()) process.stderr.write(`lintian:\n${report}`);
    assert.doesNotMatch(report, /^E: /m);
  });

  describe('the program unpacked from it', { skip: displayToolsMissing && `${displayToolsMissing} is missing` }, () => {
    let home;
    let xvfb;
    let program;
    let log = '';

    before(async () => {
      home = makeHome('zk-deb-home-');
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
    });

    it('shows its window and opens its data folder', async () => {
      program = spawn(join(root, 'files/usr/bin/zandell'), [], {
        env: programEnv(home, { DISPLAY: xvfb.display, GDK_BACKEND: 'x11', GTK_A11Y: 'none' }),
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      program.stdout.on('data', (d) => (log += d));
      program.stderr.on('data', (d) => (log += d));
      const gone = () => program.exitCode !== null || program.signalCode !== null;

      const window = await waitFor(
        async () => {
          assert.ok(!gone(), `the program ended: ${log}`);
          return programWindow(xvfb.display);
        },
        60_000,
        'the window',
      );
      const info = await output('xwininfo', ['-id', window], { env: { ...process.env, DISPLAY: xvfb.display } });
      assert.match(info, /Width: 1120\n/);
      assert.match(info, /Height: 760\n/);
      // The database appears only once the page has loaded and its first commands came through.
      const database = join(home.env.XDG_DATA_HOME, 'com.kestrova.zandell', 'zandell.db');
      await waitFor(() => existsSync(database), 60_000, `${database}: ${log}`);

      mkdirSync(SCREENSHOTS, { recursive: true });
      const shot = join(SCREENSHOTS, 'package-window.png');
      const x = Number(/Absolute upper-left X:\s+(\d+)/.exec(info)[1]);
      const y = Number(/Absolute upper-left Y:\s+(\d+)/.exec(info)[1]);
      // The page shows its start screen once that answer is in; give it a moment to paint.
      await new Promise((r) => setTimeout(r, 1500));
      // A painted page has text and controls: many colours, where a blank window has one.
      await waitFor(
        async () => {
          await screenshot(xvfb.display, shot);
          const colours = await output('convert', [shot, '-crop', `1120x760+${x}+${y}`, '+repage', '-format', '%k', 'info:']);
          return Number(colours) > 50;
        },
        30_000,
        'the page to be painted',
      );
      assert.ok(!gone(), `the program ended: ${log}`);
    });
  });
});
