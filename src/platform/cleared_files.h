// Removing or replacing a file whose bytes must not stay on the disk once it is gone (a legacy
// plaintext database and its companions, replaced by their encrypted copy). The bytes are
// overwritten with zeros through a descriptor held across the unlink or rename, and only once no
// name points at the file any more, so a hard link the user keeps elsewhere is never touched.
// The freed blocks then hold no records. Errors are the system's texts.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace zk::platform {

// Unlinks `path` and then zeroes what it held; a missing file is fine.
Status remove_and_clear(const std::filesystem::path& path);

// Renames `from` over `to` in one step, syncs their folder (a failure there is not reported:
// the rename has already happened), then zeroes what `to` held before.
Status replace_and_clear(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zk::platform
