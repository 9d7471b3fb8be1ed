/*
 * Both syncs open the name, fsync it and close it; any failure becomes the system's error text.
 */
#include "platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace zk::platform {
namespace {

Status sync_opened(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  const int rc = ::fsync(fd);
  // errno is saved before close, which may overwrite it.
  const int code = errno;
  ::close(fd);
  if (rc != 0) return fail(os_error_text(code));
  return {};
}

}  // namespace

Status sync_folder(const std::filesystem::path& dir) {
  // An empty path, as parent_path() gives for a bare name, means the working folder.
  return sync_opened(dir.empty() ? std::filesystem::path(".") : dir, O_RDONLY | O_DIRECTORY);
}

Status sync_file(const std::filesystem::path& path) { return sync_opened(path, O_RDONLY); }

}  // namespace zk::platform
