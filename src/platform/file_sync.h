// Making what was written durable: a file's data, and a folder's names (a new or renamed entry
// survives a crash only once its folder is synced). The one way the program asks for either.
// Errors are the system's texts; callers that have already put a file in place may ignore a
// failed folder sync (some file systems refuse to sync a folder at all).
#pragma once

#include <filesystem>

#include "common/result.h"

namespace zk::platform {

// fsync() of the folder itself, opened read-only.
Status sync_folder(const std::filesystem::path& dir);

// fsync() of a file opened read-only by name.
Status sync_file(const std::filesystem::path& path);

}  // namespace zk::platform
