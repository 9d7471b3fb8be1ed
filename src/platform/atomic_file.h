// The one way the program writes a whole file that must never be seen half-written: the key
// file, the user key, a recovery file the user chose and the record of the private temporary
// folder. The bytes go to a new temporary file in the target's folder, are flushed to disk and
// put in place with one rename (replace) or one link (create-only), so readers and crashes see
// the old file or the new one, never a mixture. The temporary's random name is noted first
// (platform/leftover_files.h), so a start after a crash in between removes exactly it; the note
// goes when the write returns. Nothing of the temporary is left behind on failure. Errors carry
// the file system's texts (common/os_error.h) and the step that failed, so a caller can word its
// own message.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/result.h"

namespace zk::platform {

enum class Placement {
  kReplace,     // rename(): an existing file is replaced
  kCreateOnly,  // link(): an existing name is left alone, so of two racing creators one wins
};

struct AtomicWrite {
  Placement placement = Placement::kReplace;
  // Given to the temporary before any byte is written. Without one the temporary keeps the 0600
  // it is created with and no mode is set, which a file system of fixed modes (a FAT stick)
  // would refuse.
  std::optional<mode_t> mode = 0600;
  // The folder whose note names the temporary; the target's own folder when empty.
  std::filesystem::path notes_dir;
  // The temporary's name before its random digits; "." + the target's name + "." when empty.
  std::string temp_prefix;
  // A failed write overwrites the temporary with zeros before it goes, instead of only unlinking.
  bool shred_on_failure = false;
  // Once the file is in place its folder is synced (a failure there is not reported: the new
  // file is already in place, and the caller must not believe the old content still current).
  bool sync_folder = true;
};

enum class WriteStep {
  kCreate,  // noting or creating the temporary
  kWrite,   // its mode, its bytes, its flush
  kPlace,   // the rename or the link
};

struct AtomicWriteError {
  WriteStep step;
  int code;  // errno
  std::string text;
};

// True once `bytes` are in place at `path`; false (nothing written) when a create-only write
// found the name taken.
std::expected<bool, AtomicWriteError> write_atomically(const std::filesystem::path& path,
                                                       ByteView bytes, const AtomicWrite& how);

// Replaces `path` with `bytes`, given `mode`.
Status write_file_atomically(const std::filesystem::path& path, ByteView bytes, mode_t mode);

// Like write_file_atomically, but never replaces: false (and nothing written) when `path`
// already exists, so of two racing creators exactly one file wins.
Result<bool> write_new_file_exclusively(const std::filesystem::path& path, ByteView bytes,
                                        mode_t mode);

}  // namespace zk::platform
