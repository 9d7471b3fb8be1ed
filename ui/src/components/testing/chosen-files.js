import { deferred } from './mock-bridge.js';

// A file as the chooser hands it over, whose reading the test ends by hand
// (`finish()`), to control the order in which reads end.
export function slowFile(name, bytes) {
  const read = deferred();
  return {
    name,
    arrayBuffer: () => read.promise,
    finish: () => read.resolve(new Uint8Array(bytes).buffer),
    fail: () => read.reject(new Error('unreadable')),
  };
}

// Puts `files` into a file input as the user's choice and fires its change.
// Returns a record of the values written to the input afterwards.
export async function choose(inputWrapper, files) {
  const el = inputWrapper.element;
  const written = [];
  Object.defineProperty(el, 'files', { value: files, configurable: true });
  Object.defineProperty(el, 'value', {
    configurable: true,
    get: () => (written.length > 0 ? written[written.length - 1] : 'C:\\fakepath\\x'),
    set: (v) => written.push(v),
  });
  await inputWrapper.trigger('change');
  return written;
}
