// Making the program's own files and folders private to the user again (0600 and 0700) when
// their modes were loosened: for the start-up's repairs (vault/data_folder_checks.h). Only the
// user's own entries change, opened without following a link, so a link (to a file or folder
// elsewhere) and a file with a second hard link (which shares its mode with a name outside) are
// left as they are. A change the file system refuses (a FAT stick shows fixed modes) is no
// reason not to start: nothing here fails.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace zk::platform {

enum class EntryKind { kFolder, kFile };

// Sets `path` to `wanted` when it is the user's own folder (kFolder) or single-link regular file
// (kFile) and open to others.
void make_private(const std::filesystem::path& path, EntryKind kind, mode_t wanted);

// The same for a folder or file already open as `fd` with the status `st` (its kind checked).
void make_open_private(int fd, const struct stat& st, mode_t wanted);

// The same for the file `name` in the open folder `folder_fd`, whose status was `st` when its
// folder was listed: looked at again once opened.
void make_private_at(int folder_fd, std::string_view name, const struct stat& st, mode_t wanted);

}  // namespace zk::platform
