// Reading the files of a file input's choice. Every read starts at once and
// each file is handed on as soon as its own bytes are in, so a large file
// does not hold back the small ones chosen with it. Returns one promise per
// file, settled once that file's read has ended (and its bytes were handed
// on), so a caller can wait for reads still under way.
export function readChosenFiles(input, onRead) {
  const files = Array.from(input.files ?? []);
  const reads = files.map((file) =>
    file.arrayBuffer().then(
      (buffer) => onRead(file.name, new Uint8Array(buffer)),
      // A file that vanished or cannot be read is simply not taken.
      () => {},
    ),
  );
  // Emptied right away, so choosing the same file again is a change again.
  input.value = '';
  return reads;
}
