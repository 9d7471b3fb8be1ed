// Crash-safe whole-file writes, failing with the file system's error texts (common/os_error.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "common/os_error.h"
#include "common/result.h"

namespace zk {

// Replaces `path` with `bytes` atomically: a new file in the same folder is written, flushed to
// disk, given `mode` and renamed over the old one, so readers and crashes see the old file or
// the new one, never a mixture. Nothing of the new file is left behind on failure.
Status write_file_atomically(const std::filesystem::path& path, ByteView bytes, mode_t mode);

// Like write_file_atomically, but never replaces: false (and nothing written) when `path`
// already exists, so of two racing creators exactly one file wins.
Result<bool> write_new_file_exclusively(const std::filesystem::path& path, ByteView bytes,
                                        mode_t mode);

}  // namespace zk
