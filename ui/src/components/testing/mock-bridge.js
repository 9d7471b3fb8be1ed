import { vi } from 'vitest';

// A stand-in for the shell's bridge: each command answers through a handler
// of the test (a value, a promise, or a thrown/rejected error text); a
// command without a handler is rejected the way the shell rejects an unknown
// name, so an unexpected call shows up in the test.
export function installBridge(handlers = {}) {
  const invoke = vi.fn((cmd, args) => {
    const handler = handlers[cmd];
    if (!handler) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(handler(args));
    } catch (e) {
      return Promise.reject(e);
    }
  });
  window.__ZANDELL__ = { label: 'main', invoke };
  const commands = () => invoke.mock.calls.map(([cmd]) => cmd);
  const argsOf = (cmd) => invoke.mock.calls.filter(([c]) => c === cmd).map(([, args]) => args);
  return { invoke, handlers, commands, argsOf };
}

export function removeBridge() {
  delete window.__ZANDELL__;
}

// A promise the test settles by hand, to look at the page while a command runs.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const reject = (text) => () => Promise.reject(text);
