// The arithmetic of a windowed grid, apart from the DOM so it can be checked on its own.

// As CSS `repeat(auto-fill, minmax(min, 1fr))` would lay the items out in a box of this width.
export function columnCount(width, minItemWidth, gap) {
  if (!(width > 0)) return 1;
  return Math.max(1, Math.floor((width + gap) / (minItemWidth + gap)));
}

// Top of every row and, last, the total height: rows measured so far count as measured, the rest as the
// estimate.
export function rowOffsets(rowCount, heights, estimate) {
  const out = new Float64Array(rowCount + 1);
  for (let r = 0; r < rowCount; r += 1) out[r + 1] = out[r] + (heights.get(r) ?? estimate);
  return out;
}

// The rows [first, last) that reach into the band [top, bottom).
export function visibleRows(offsets, top, bottom) {
  const rows = offsets.length - 1;
  if (rows <= 0) return { first: 0, last: 0 };
  // First row whose bottom lies below the band's top.
  let lo = 0;
  let hi = rows;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] > top) hi = mid;
    else lo = mid + 1;
  }
  const first = Math.min(lo, rows - 1);
  let last = first;
  while (last < rows && offsets[last] < bottom) last += 1;
  return { first, last: Math.max(last, first + 1) };
}
