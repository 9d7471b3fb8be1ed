// The claim of one running copy on one data folder: an exclusive lock (flock) on the file
// "zandell.lock" inside it, held for as long as the object lives. The program and the test host
// take it before anything in the folder is read, swept or created, and keep it for their whole
// life, so a second start on the same folder can never rename, sweep or shred what the first is
// writing. The lock goes with the process (even a crash releases it), so a stale lock file never
// keeps anyone out. Movable, not copyable; used on the main thread.
//
// Some folders cannot be locked at all: a read-only file system or folder (a backup disc), a
// file system without locks, a disk too full for the lock file. Such a folder is still the
// user's vault, so a start there goes on without the lock; it only gives up what needs it (the
// clean-up of earlier runs' leftovers).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace zk::platform {

inline constexpr std::string_view kDataFolderLockName = "zandell.lock";
// The folder is held by another running copy (of the program or a test host).
inline constexpr std::string_view kDataFolderInUseText =
    "数据目录正被另一个正在运行的 Kestrova Zandell 使用，本次启动没有改动其中任何文件: ";

class DataFolderLock {
 public:
  // Takes the lock on `data_dir` (which must exist) without waiting. No lock (and no error) when
  // the folder cannot be locked here: this user may not write into it, the lock file cannot be
  // made or opened for writing, is not a plain file, or the file system refuses the lock. Fails
  // with kDataFolderInUseText and the folder when another copy holds it, and with
  // "拒绝使用其他用户的文件: {path}" when the lock file, or a link in its place, belongs to another
  // user (whose lock is no copy of ours).
  static Result<std::optional<DataFolderLock>> acquire(const std::filesystem::path& data_dir);

  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  ~DataFolderLock();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  DataFolderLock(std::filesystem::path folder, int fd) : folder_(std::move(folder)), fd_(fd) {}

  std::filesystem::path folder_;
  int fd_ = -1;
};

}  // namespace zk::platform
