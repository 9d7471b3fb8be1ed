// The keyboard alone, in the window as a person starts it (no --automation, no WebDriver): every key is
// a real X key event, and what the keys did is read afterwards from the data and the files they made.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { makeHome, seedThroughHost, startHost } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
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
    await w.press('Return');
    await w.press('Return');
    await w.type(PASSWORD);
    await w.keys('Tab');
    await w.type(PASSWORD);
    // Enter in the confirmation sets the password; its recovery file is asked for at once.
    await w.keys('Return');
    const path = join(home.home, 'tour-keys.key');
    await w.chooser(path);
    await w.still();
    // The last step opens on 开始使用.
    await w.press('Return');
    await w.close();
    w = null;
    assert.ok(existsSync(path), 'the recovery file was saved');
    assert.equal(JSON.parse(readFileSync(path, 'utf8')).type, 'kestrova-zandell-recovery');
    // Exactly what was typed became the password.
    const checked = await verify(home, PASSWORD);
    assert.deepEqual(checked, { hasPassword: true, verified: true });
  });

  it('keeps the focus on a card deep in the list through 返回 and two deletions, with keys only', async () => {
    const home = makeHome('zk-plain-list-');
    homes.push(home);
    await seedThroughHost(home, async (invoke) => {
      for (let i = 1; i <= 150; i += 1) {
        await invoke('create_item', { input: { ...emptyItem(), category: 'credential', title: `记录 ${i}`, holder: '张三', description: '说明'.repeat(i % 3 ? 4 : 30) } });
      }
      await invoke('set_password', { password: PASSWORD });
    });
    const before = await listed(home);
    w = await openPlainWindow({ home });
    await w.type(PASSWORD);
    await w.press('Return');
    // From the page's body: the pane's toggle, its entries (one stop), 新增, the search box, the first card.
    await w.keys('Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Page_Down', 'Page_Down', 'Page_Down');
    await w.still();
    // Open the card and come back: 返回 has the focus on the record's page.
    await w.press('Return');
    await w.press('Return');
    // Delete it from its menu (取消 has the focus in the confirmation), then the card that took its place.
    for (let n = 0; n < 2; n += 1) {
      await w.keys('shift+F10', 'Down', 'Down');
      await w.press('Return');
      await w.keys('shift+Tab');
      await w.press('Return');
    }
    await w.close();
    w = null;
    const after = new Set((await listed(home)).map((i) => i.id));
    const gone = before.map((item, at) => (after.has(item.id) ? -1 : at)).filter((at) => at >= 0);
    assert.equal(gone.length, 2, `deleted: ${gone.map((at) => before[at].title)}`);
    assert.equal(gone[1], gone[0] + 1, 'the second deletion hit the card that took the first one\'s place');
    assert.ok(gone[0] >= 12, `the card was deep in the list: number ${gone[0] + 1}`);
  });
});

// The records of `credential` in list order, read with the password.
async function listed(home) {
  const host = await startHost(home);
  try {
    await host.invoke('verify_password', { password: PASSWORD });
    return (await host.invoke('list_items', { category: 'credential', search: null })).value;
  } finally {
    await host.stop();
  }
}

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
