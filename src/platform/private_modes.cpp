/*
 * Tightens the modes of the user's own entries: each function checks the owner against the
 * effective uid, and acts only when a group or other bit is set.
 */
#include "platform/private_modes.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace zk::platform {

void make_private(const std::filesystem::path& path, EntryKind kind, mode_t wanted) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (kind == EntryKind::kFolder ? O_DIRECTORY : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return;
  struct stat st {};
  // The checks use fstat on the opened descriptor, so the kind, link count and owner checked
  // belong to the entry fchmod changes.
  const bool ours_to_change =
      ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
      (kind == EntryKind::kFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && st.st_nlink == 1);
  // Changed only when others could get in.
  if (ours_to_change && (st.st_mode & 077) != 0) ::fchmod(fd, wanted);
  ::close(fd);
}

void make_open_private(int fd, const struct stat& st, mode_t wanted) {
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, wanted);
}

void make_private_at(int folder_fd, std::string_view name, const struct stat& st, mode_t wanted) {
  // The listed status only spares an open; the opened file is checked again, as it may have
  // changed since the listing.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
  const int fd = ::openat(folder_fd, std::string(name).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat now {};
  if (::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_nlink == 1) {
    make_open_private(fd, now, wanted);
  }
  ::close(fd);
}

}  // namespace zk::platform
