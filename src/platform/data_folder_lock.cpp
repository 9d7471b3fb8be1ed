#include "platform/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/entry_owner.h"

namespace zk::platform {

Result<std::optional<DataFolderLock>> DataFolderLock::acquire(
    const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / std::string(kDataFolderLockName);
  if (auto own = check_entry_is_own(path); !own) return fail(own.error());
  // A folder this user may not change (its mode, a read-only mount) is left unlocked, as the
  // vault in it can only be read: a lock there would let the clean-up half do what it cannot
  // finish (overwrite a file it may not then remove).
  if (::faccessat(AT_FDCWD, data_dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::nullopt;
  // Never through a link: the lock file is the program's own, and opening it must not create
  // or touch anything elsewhere.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Another user's file put in place of the checked name meanwhile.
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return fail(std::string(kOtherUsersFileText) + path.string());
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    ::close(fd);
    if (code == EWOULDBLOCK) return fail(std::string(kDataFolderInUseText) + data_dir.string());
    return std::nullopt;
  }
  return DataFolderLock(data_dir, fd);
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    folder_ = std::move(other.folder_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the only descriptor of the open file releases the lock.
DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zk::platform
