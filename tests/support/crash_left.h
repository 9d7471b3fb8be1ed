// The on-disk states a crash leaves in the middle of a write, for tests of what the next run
// cleans up.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>

#include "platform/leftover_files.h"

namespace zk::test {

// Records a note naming `file` in `notes_dir` exactly as the program does, in a process that ends
// before it can clear it. Returns the note's path, empty when none was made.
std::filesystem::path leave_note(const std::filesystem::path& notes_dir,
                                 const std::filesystem::path& file,
                                 platform::LeftoverKind kind = platform::LeftoverKind::kSecret);

// Lets the process `pid` write files up to `bytes` only, without a core dump: its next write past
// that ends it with SIGXFSZ, as a crash in the middle of the write would.
bool limit_file_size(pid_t pid, rlim_t bytes);

}  // namespace zk::test
