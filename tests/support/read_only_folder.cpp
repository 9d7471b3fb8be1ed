/*
 * Makes a folder read-only in the constructor and undoes it in the destructor; when the chosen way
 * cannot be used here, active stays false and why_not holds the reason. The bind-mount way needs
 * root, and the folder-mode way needs a user who is not root.
 */
#include "support/read_only_folder.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zk::test {
namespace {

// Once per process; a process with threads cannot have one, and then the mounts are made
// where the test runs and undone by the destructor.
void own_mount_namespace() {
  static const bool done = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Marks every mount private, so the bind mounts made later do not spread back to the parent
    // namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  (void)done;
}

}  // namespace

std::string describe(ReadOnlyWay way) {
  return way == ReadOnlyWay::kBindMount ? "read-only bind mount" : "folder mode 0500";
}

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder, ReadOnlyWay way)
    : folder_(std::move(folder)), way_(way) {
  if (way_ == ReadOnlyWay::kBindMount) {
    if (::geteuid() != 0) {
      why_not_ = "a bind mount needs root";
      return;
    }
    own_mount_namespace();
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_not_ = std::string("cannot bind-mount here: ") + std::strerror(errno);
      return;
    }
    // A first bind mount ignores MS_RDONLY, so making it read-only takes a second remount of that
    // bind.
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
        0) {
      why_not_ = std::string("cannot make the bind mount read-only: ") + std::strerror(errno);
      ::umount2(folder_.c_str(), MNT_DETACH);
      return;
    }
    active_ = true;
    return;
  }
  if (::geteuid() == 0) {
    why_not_ = "root writes into a folder whatever its mode";
    return;
  }
  struct stat st {};
  if (::stat(folder_.c_str(), &st) != 0 || ::chmod(folder_.c_str(), 0500) != 0) {
    why_not_ = std::string("cannot change the folder's mode: ") + std::strerror(errno);
    return;
  }
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type, so chmod can put them back.
  saved_mode_ = st.st_mode & 07777;
  active_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (!active_) return;
  if (way_ == ReadOnlyWay::kBindMount) {
    // A busy mount that cannot come off at once is detached lazily instead.
    if (::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
  } else {
    ::chmod(folder_.c_str(), saved_mode_);
  }
}

}  // namespace zk::test
