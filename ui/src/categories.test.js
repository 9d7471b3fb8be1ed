import { describe, expect, it } from 'vitest';
import { CATEGORIES, emptyItem, getCategory } from './categories.js';

describe('categories', () => {
  it('keeps the menu order of the five categories', () => {
    expect(CATEGORIES.map((c) => c.key)).toEqual(['credential', 'certificate', 'experience', 'photo', 'portfolio']);
  });

  it.each([['photo', 'photo'], ['portfolio', 'portfolio'], ['nope', 'credential'], ['', 'credential'], [null, 'credential'], [undefined, 'credential'], ['Photo', 'credential']])(
    'getCategory(%j) is %s',
    (key, expected) => {
      expect(getCategory(key).key).toBe(expected);
    },
  );

  it('marks only the title as required, in every category', () => {
    for (const c of CATEGORIES) {
      expect(c.fields[0]).toMatchObject({ key: 'title', required: true });
      expect(c.fields.slice(1).some((f) => f.required)).toBe(false);
    }
  });

  it('cannot be changed by a page', () => {
    expect(() => {
      CATEGORIES[0].fields[0].label = 'x';
    }).toThrow();
  });

  it('emptyItem gives a fresh blank ItemInput on every call', () => {
    const a = emptyItem();
    const b = emptyItem();
    expect(a).not.toBe(b);
    expect(a).toEqual({
      category: 'credential',
      title: '',
      subtitle: '',
      issuer: '',
      level: '',
      holder: '',
      participants: '',
      period_start: '',
      period_end: '',
      description: '',
      custom_data: '{}',
    });
  });
});
