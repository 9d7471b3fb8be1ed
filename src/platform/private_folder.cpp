/*
 * Makes one folder with mode 0700 in one of two ways: its missing parents are made together with
 * create_directories' usual mode, or one level at a time, each 0700. Either way an existing
 * folder, or a link to one (stat follows links), counts as made.
 */
#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/os_error.h"

namespace zk::platform {
namespace {

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status create_with_usual_parents(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return fail(os_error_text(ec.value()));
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int code = errno;
    // EEXIST passes only when a folder is at the name, so an existing file there fails with
    // EEXIST's text.
    if (code != EEXIST || !is_folder(dir)) return fail(os_error_text(code));
  }
  return {};
}

Status create_with_private_parents(const std::filesystem::path& dir) {
  std::filesystem::path current;
  // The path is built up one part at a time: for "/a/b" mkdir is tried on "/", then "/a", then
  // "/a/b".
  for (const auto& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    const int err = errno;
    if (err == EEXIST) {
      if (is_folder(current)) continue;
      return fail(os_error_text(ENOTDIR));
    }
    // A parent we may not write to (or "/") can still exist as a folder.
    if ((err == EACCES || err == EPERM || err == EROFS) && is_folder(current)) continue;
    return fail(os_error_text(err));
  }
  return {};
}

}  // namespace

Status create_private_folder(const std::filesystem::path& dir, Parents parents) {
  return parents == Parents::kUsual ? create_with_usual_parents(dir)
                                    : create_with_private_parents(dir);
}

void remove_empty_folder(const std::filesystem::path& dir) { ::rmdir(dir.c_str()); }

}  // namespace zk::platform
