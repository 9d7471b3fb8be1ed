// The keyboard alone, in the window as a person starts it (no --automation, no WebDriver): every key is
// a real X key event, and what the keys did is read afterwards from the data and the files they made.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { makeHome, seedThroughHost, startHost } from './support/host.mjs';
import { openPlainWindow } from './support/plain-window.mjs';
import { realWindowMissing } from './support/real-window.mjs';

const PASSWORD = 'Tour-keys 7';

describe('the keyboard alone in the plain window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  const homes = [];
  let w;
  after(async () => {
    await w?.close().catch(() => {});
    homes.forEach((h) => h.remove());
  });

  it('walks the tour and sets its password with keys only', async () => {
    const home = makeHome('zk-plain-tour-');
    homes.push(home);
    w = await openPlainWindow({ home });
    // 下一步 has the focus on each of the first two steps; the password step opens in its first box.
    await w.keys('Return');
    await w.still();
    await w.keys('Return');
    await w.still();
    await w.type(PASSWORD);
    await w.keys('Tab');
    await w.type(PASSWORD);
    // Enter in the confirmation sets the password; its recovery file is asked for at once.
    await w.keys('Return');
    const path = join(home.home, 'tour-keys.key');
    await w.chooser(path);
    await w.still();
    // The last step opens on 开始使用.
    await w.keys('Return');
    await w.still();
    await w.close();
    w = null;
    assert.ok(existsSync(path), 'the recovery file was saved');
    assert.equal(JSON.parse(readFileSync(path, 'utf8')).type, 'kestrova-zandell-recovery');
    // Exactly what was typed became the password.
    const checked = await verify(home, PASSWORD);
    assert.deepEqual(checked, { hasPassword: true, verified: true });
  });
});

// Whether the vault in `home` has a password, and whether `password` opens it.
async function verify(home, password) {
  const host = await startHost(home);
  try {
    const state = await host.invoke('get_auth_state');
    const reply = await host.invoke('verify_password', { password });
    return { hasPassword: state.value.has_password, verified: reply.status === 200 };
  } finally {
    await host.stop();
  }
}
