#include "platform/cleared_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/os_error.h"
#include "platform/file_sync.h"

namespace zk::platform {
namespace {

// Overwrites a file's bytes with zeros through `fd`, but only once its last name is gone.
void zero_if_unlinked(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 0) return;
  static const char zeros[65536] = {};
  off_t offset = 0;
  while (offset < st.st_size) {
    const auto chunk = static_cast<std::size_t>(
        std::min<off_t>(st.st_size - offset, static_cast<off_t>(sizeof zeros)));
    const ssize_t wrote = ::pwrite(fd, zeros, chunk, offset);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    offset += wrote;
  }
  ::fdatasync(fd);
}

}  // namespace

Status remove_and_clear(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    return fail(os_error_text(code));
  }
  if (fd >= 0) {
    zero_if_unlinked(fd);
    ::close(fd);
  }
  return {};
}

Status replace_and_clear(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Held across the rename to clear the old bytes once no name points at them any more.
  const int old_fd = ::open(to.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int code = errno;
    if (old_fd >= 0) ::close(old_fd);
    return fail(os_error_text(code));
  }
  (void)sync_folder(to.parent_path());
  if (old_fd >= 0) {
    zero_if_unlinked(old_fd);
    ::close(old_fd);
  }
  return {};
}

}  // namespace zk::platform
