// The manual page lists the options the program takes, each with what it is for, and no others.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ROOT } from './support/host.mjs';

const page = readFileSync(join(ROOT, 'config/debian/zandell.1'), 'utf8');
const entry = readFileSync(join(ROOT, 'src/app/main.cpp'), 'utf8');

// The options as the program's entry compares its arguments with them.
const taken = [...entry.matchAll(/==\s*"(--[a-z-]+)"/g)].map((m) => m[1]).sort();
// The `.TP` entries of the OPTIONS section, with the text that follows each.
const section = page.split(/^\.SH /m).find((s) => s.startsWith('OPTIONS')) ?? '';
const described = Object.fromEntries(
  section
    .split(/^\.TP\n/m)
    .slice(1)
    .map((e) => {
      const [head, ...body] = e.split('\n');
      return [head.replace(/^\.B\s+/, '').replace(/\\-/g, '-'), body.join(' ').trim()];
    }),
);

describe('the manual page', () => {
  it('names every option the program takes, and only those', () => {
    assert.ok(taken.length > 0, 'the entry compares its arguments with named options');
    assert.deepEqual(Object.keys(described).sort(), taken);
    assert.doesNotMatch(page, /takes no options/);
  });

  it('says what each option is for, and shows it in the synopsis', () => {
    const synopsis = page.split(/^\.SH /m).find((s) => s.startsWith('SYNOPSIS')).replace(/\\-/g, '-');
    for (const option of taken) {
      assert.ok(described[option].length > 40, `${option}: ${described[option]}`);
      assert.ok(synopsis.includes(option), `${option} in the synopsis`);
    }
  });
});
