// Writing a file at a place the user chose in a dialog (a recovery file), which may already hold
// a file of theirs or a symbolic link to one. Called by the recovery-file commands. Errors are
// the file system's texts (common/os_error.h) and "不是普通文件" for a FIFO, a device or a socket
// in the way, so that nothing meant for the file goes anywhere else.
#pragma once

#include <filesystem>
#include <optional>

#include "common/bytes.h"
#include "common/result.h"

namespace zk::platform {

// Writes `content` byte for byte (mode 0600 for a new file) at `chosen`, or, when that is a
// symbolic link (or a chain of them), at the file it leads to, which need not exist yet: saving
// over a link updates the file the user keeps there. The write goes through a temporary beside
// the target that is renamed over it (platform/atomic_file.h, its note in `notes_dir`, shredded
// on failure), so a failed write never leaves a truncated file where a good one was. Without a
// notes folder, or where none can be noted or the target's folder takes no new file, the
// target itself is written.
Status write_chosen_file(const std::filesystem::path& chosen, ByteView content,
                         const std::optional<std::filesystem::path>& notes_dir);

}  // namespace zk::platform
