import { describe, expect, it } from 'vitest';
import { dropDownPlacement, visibleBounds } from './popup-placement.js';

const WINDOW = { top: 0, bottom: 600 };
const box = (top) => ({ top, bottom: top + 32 });

describe('dropDownPlacement', () => {
  it.each([
    // name, box top, list height, side, max height
    ['fits below: opens below at full height', 100, 200, 'below', 360],
    ['near the bottom with more room above: flips up', 540, 200, 'above', 360],
    ['near the bottom, taller than either side: above, capped to the room there', 400, 500, 'above', 360],
    ['near the top, too tall for below: stays below, capped and scrolling', 40, 800, 'below', 360],
    ['small window: capped to the larger side', 150, 300, 'above', 142],
    ['box at the very bottom edge', 568, 100, 'above', 360],
  ])('%s', (_, top, listHeight, side, maxHeight) => {
    const bounds = top === 150 ? { top: 0, bottom: 300 } : WINDOW;
    expect(dropDownPlacement({ anchor: box(top), bounds, listHeight })).toEqual({ side, maxHeight });
  });

  it('never gives a negative height when the box is partly outside', () => {
    const p = dropDownPlacement({ anchor: { top: -50, bottom: -18 }, bounds: WINDOW, listHeight: 100 });
    expect(p.side).toBe('below');
    expect(p.maxHeight).toBeGreaterThanOrEqual(0);
  });
});

describe('visibleBounds', () => {
  it('narrows the window to every ancestor that clips, and ignores those that do not', () => {
    const rects = new Map();
    const make = (parent, overflow, top, bottom) => {
      const el = parent.appendChild(document.createElement('div'));
      el.style.overflow = overflow;
      rects.set(el, { top, bottom });
      el.getBoundingClientRect = () => ({ top, bottom });
      return el;
    };
    const scroller = make(document.body, 'auto', 40, 700);
    const plain = make(scroller, 'visible', 200, 260);
    const inner = make(plain, 'hidden', 30, 500);
    const box = inner.appendChild(document.createElement('div'));
    const win = { innerHeight: 600, getComputedStyle: (el) => window.getComputedStyle(el) };
    expect(visibleBounds(box, win)).toEqual({ top: 40, bottom: 500 });
    scroller.remove();
  });
});
