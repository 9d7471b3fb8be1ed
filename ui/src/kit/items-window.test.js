import { describe, expect, it } from 'vitest';
import { columnCount, rowOffsets, visibleRows } from './items-window.js';

describe('items window', () => {
  it.each([
    [0, 1],
    [259, 1],
    [260, 1],
    [533, 1],
    [534, 2],
    [960, 3],
    [1095, 4],
  ])('a box %i px wide holds %i columns of at least 260 px with 14 px gaps', (width, n) => {
    expect(columnCount(width, 260, 14)).toBe(n);
  });

  it('adds measured rows as measured and the others as the estimate', () => {
    expect([...rowOffsets(4, new Map([[1, 50]]), 100)]).toEqual([0, 100, 150, 250, 350]);
    expect([...rowOffsets(0, new Map(), 100)]).toEqual([0]);
  });

  it.each([
    ['the top', 0, 250, { first: 0, last: 3 }],
    ['a band inside one row', 120, 130, { first: 1, last: 2 }],
    ['a band starting on a row boundary', 200, 201, { first: 2, last: 3 }],
    ['the end', 900, 2000, { first: 9, last: 10 }],
    ['a band past the end', 5000, 6000, { first: 9, last: 10 }],
    ['a band above the start', -500, -100, { first: 0, last: 1 }],
  ])('finds the rows of %s', (_, top, bottom, rows) => {
    const offsets = rowOffsets(10, new Map(), 100);
    expect(visibleRows(offsets, top, bottom)).toEqual(rows);
  });

  it('finds nothing in an empty grid', () => {
    expect(visibleRows(rowOffsets(0, new Map(), 100), 0, 1000)).toEqual({ first: 0, last: 0 });
  });
});
