// What a name in the file system is, without opening it: for the callers above the platform
// layer that decide by whether a file is there, whether they may change it, or which file a
// name leads to. None of these fails loudly; each says what it answers for a name that cannot
// be looked at.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zk::platform {

// Whether the name leads to anything (access(F_OK), links followed).
bool path_exists(const std::filesystem::path& path);

// Whether this process may write to the file or folder (its effective ids, links followed).
bool may_write(const std::filesystem::path& path);

// Which file the name leads to (links followed); nullopt when it leads nowhere.
struct FileId {
  dev_t device;
  ino_t inode;
};
std::optional<FileId> file_id(const std::filesystem::path& path);

// The path with its links and "." and ".." resolved as far as it exists (weakly canonical), so
// a link leads to the same answer as the path it stands for; `path` itself when that fails.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// Whether the entry itself is there (a link is not followed): false when there is none, the
// errno of any other failure.
std::expected<bool, int> entry_exists(const std::filesystem::path& path);

// The status of `name` in the open folder `folder_fd`, a link not followed; nullopt when it
// cannot be looked at.
std::optional<struct stat> status_at(int folder_fd, const std::string& name);

}  // namespace zk::platform
