// happy-dom lays nothing out, so its IntersectionObserver never reports. This stand-in lets a test say
// which elements are on screen; `showAll()` reports every observed element as visible.
export function installIntersections() {
  const observers = new Set();
  class FakeIntersectionObserver {
    constructor(callback, options = {}) {
      this.callback = callback;
      this.options = options;
      this.targets = new Set();
      observers.add(this);
    }
    observe(el) {
      this.targets.add(el);
    }
    unobserve(el) {
      this.targets.delete(el);
    }
    disconnect() {
      this.targets.clear();
      observers.delete(this);
    }
    takeRecords() {
      return [];
    }
  }
  const original = window.IntersectionObserver;
  window.IntersectionObserver = FakeIntersectionObserver;
  globalThis.IntersectionObserver = FakeIntersectionObserver;
  const observed = () => [...observers].flatMap((o) => [...o.targets]);
  return {
    observed,
    show(el) {
      for (const o of [...observers]) {
        if (o.targets.has(el)) o.callback([{ target: el, isIntersecting: true }], o);
      }
    },
    showAll() {
      for (const o of [...observers]) {
        const targets = [...o.targets];
        if (targets.length) o.callback(targets.map((target) => ({ target, isIntersecting: true })), o);
      }
    },
    restore() {
      window.IntersectionObserver = original;
      globalThis.IntersectionObserver = original;
    },
  };
}
