/*
 * Answers what a name in the file system is through access, faccessat, stat, lstat and fstatat
 * without opening it; each function turns a failed look into its own answer (false, nullopt, the
 * path unchanged, or an errno) rather than failing.
 */
#include "platform/file_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zk::platform {

bool path_exists(const std::filesystem::path& path) { return ::access(path.c_str(), F_OK) == 0; }

bool may_write(const std::filesystem::path& path) {
  // AT_EACCESS checks with the effective ids, where plain access would use the real ones.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::filesystem::path resolved_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

std::expected<bool, int> entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  // Only ENOENT counts as absent; any other errno, such as EACCES, comes back as an error.
  if (errno == ENOENT) return false;
  return std::unexpected(errno);
}

std::optional<struct stat> status_at(int folder_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

}  // namespace zk::platform
