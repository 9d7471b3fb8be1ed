// Where a drop-down list opens, as WinUI places it: below its box when it fits there, otherwise on the
// side with more room, never taller than that room (the list scrolls instead) nor than `cap`.

// The part of the window a popup inside `element` can be seen in: the window, narrowed by every
// ancestor that clips what overflows it (<body> and <html> are the window itself here).
export function visibleBounds(element, win = window) {
  let top = 0;
  let bottom = win.innerHeight;
  const stop = element?.ownerDocument?.body;
  for (let node = element?.parentElement; node && node !== stop; node = node.parentElement) {
    const style = win.getComputedStyle(node);
    const clips = [style.overflow, style.overflowX, style.overflowY].some((v) => v && v !== 'visible');
    if (!clips) continue;
    const rect = node.getBoundingClientRect();
    top = Math.max(top, rect.top);
    bottom = Math.min(bottom, rect.bottom);
  }
  return { top, bottom };
}

// anchor: the box's { top, bottom }; bounds: what visibleBounds gives; listHeight: the list's full
// height; gap: space between box and list and between list and the edge.
export function dropDownPlacement({ anchor, bounds, listHeight, gap = 4, cap = 360 }) {
  const below = Math.max(0, bounds.bottom - anchor.bottom - 2 * gap);
  const above = Math.max(0, anchor.top - bounds.top - 2 * gap);
  const wanted = Math.min(listHeight, cap);
  const side = wanted <= below || below >= above ? 'below' : 'above';
  const room = side === 'below' ? below : above;
  return { side, maxHeight: Math.floor(Math.min(cap, room)) };
}
