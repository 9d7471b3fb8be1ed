// The screenshot comparison itself: what passes as the same picture, what fails, and what a
// failure leaves behind. Small pictures made on the spot.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { gradientPng } from './support/png.mjs';
import { ALLOWED_FRACTION, checkScreenshot, decodePng, encodePng, TOLERANCE } from './support/screenshots.mjs';

// A gradient picture whose first `changed` pixels have `by` more red.
function picture({ changed = 0, by = 0, width = 100, height = 100 } = {}) {
  const image = decodePng(gradientPng(width, height, [40, 80, 120], [200, 160, 90]));
  for (let i = 0; i < changed; i += 1) image.pixels[i * 4] = Math.min(255, image.pixels[i * 4] + by);
  return encodePng(image);
}

describe('screenshot comparison', () => {
  // Also under ./dev test --update-screenshots these compare.
  const update = process.env.ZK_UPDATE_SCREENSHOTS;
  delete process.env.ZK_UPDATE_SCREENSHOTS;
  after(() => {
    if (update !== undefined) process.env.ZK_UPDATE_SCREENSHOTS = update;
  });
  const root = mkdtempSync(join(tmpdir(), 'zk-shots-'));
  const folders = { output: join(root, 'out'), references: join(root, 'ref') };
  mkdirSync(folders.references);
  after(() => rmSync(root, { recursive: true, force: true }));

  it('decodes what it encodes', () => {
    const image = decodePng(picture());
    assert.deepEqual(decodePng(encodePng(image)), image);
  });

  const allowed = Math.floor(100 * 100 * ALLOWED_FRACTION);
  for (const { what, changed, by, size, fails } of [
    { what: 'the same picture', changed: 0, by: 0, fails: false },
    { what: 'every pixel within the tolerance', changed: 100 * 100, by: TOLERANCE, fails: false },
    { what: 'a few pixels off, within the allowed fraction', changed: allowed, by: 80, fails: false },
    { what: 'one pixel more than the allowed fraction', changed: allowed + 1, by: 80, fails: true },
    { what: 'a colour change across the picture', changed: 100 * 100, by: TOLERANCE + 1, fails: true },
    { what: 'another size', size: [100, 101], fails: true },
  ]) {
    it(`${fails ? 'fails' : 'passes'} ${what}`, () => {
      const name = what.replaceAll(' ', '-');
      writeFileSync(join(folders.references, `${name}.png`), picture(), { flag: 'w' });
      const [width, height] = size ?? [100, 100];
      const failure = checkScreenshot(name, picture({ changed, by, width, height }), [], folders);
      assert.equal(Boolean(failure), fails, failure ?? 'passed');
      assert.ok(existsSync(join(folders.output, `${name}.png`)));
      // A difference image beside a failing picture of the same size, none beside a passing one.
      assert.equal(existsSync(join(folders.output, `${name}.diff.png`)), fails && !size);
    });
  }

  it('fails a picture without a reference and writes one only when asked to', () => {
    const failure = checkScreenshot('new-picture', picture(), [], folders);
    assert.match(failure, /no reference picture/);
    assert.equal(existsSync(join(folders.references, 'new-picture.png')), false);
    process.env.ZK_UPDATE_SCREENSHOTS = '1';
    try {
      assert.equal(checkScreenshot('new-picture', picture({ changed: 50, by: 90 }), [], folders), null);
    } finally {
      delete process.env.ZK_UPDATE_SCREENSHOTS;
    }
    assert.deepEqual(readFileSync(join(folders.references, 'new-picture.png')), readFileSync(join(folders.output, 'new-picture.png')));
    // An update keeps a reference that still matches, byte for byte.
    const kept = readFileSync(join(folders.references, 'new-picture.png'));
    process.env.ZK_UPDATE_SCREENSHOTS = '1';
    try {
      checkScreenshot('new-picture', picture({ changed: 50, by: 91 }), [], folders);
    } finally {
      delete process.env.ZK_UPDATE_SCREENSHOTS;
    }
    assert.deepEqual(readFileSync(join(folders.references, 'new-picture.png')), kept);
  });

  it('leaves masked rectangles out of the comparison', () => {
    writeFileSync(join(folders.references, 'masked.png'), picture());
    const rect = [{ x: 0, y: 0, width: 100, height: 1 }];
    // The whole first row differs, but it is masked in both.
    checkScreenshot('masked', picture(), rect, { ...folders, references: join(root, 'unused') });
    writeFileSync(join(folders.references, 'masked.png'), readFileSync(join(folders.output, 'masked.png')));
    assert.equal(checkScreenshot('masked', picture({ changed: 100, by: 90 }), rect, folders), null);
    assert.notEqual(checkScreenshot('masked', picture({ changed: 100, by: 90 }), [], folders), null);
  });
});
