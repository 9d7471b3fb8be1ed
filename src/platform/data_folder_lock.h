// The claim of one running copy on one data folder: an exclusive lock (flock) on the file
// "zandell.lock" inside it, held for as long as the object lives. The program and the test host
// take it before anything in the folder is read, swept or created, and keep it for their whole
// life, so a second start on the same folder can never rename, sweep or shred what the first is
// writing. The lock goes with the process (even a crash releases it), so a stale lock file never
// keeps anyone out. Movable, not copyable; used on the main thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace zk::platform {

inline constexpr std::string_view kDataFolderLockName = "zandell.lock";
// The folder is held by another running copy (of the program or a test host).
inline constexpr std::string_view kDataFolderInUseText =
    "数据目录正被另一个正在运行的 Kestrova Zandell 使用，本次启动没有改动其中任何文件: ";

class DataFolderLock {
 public:
  // Takes the lock on `data_dir` (which must exist) without waiting. Fails with
  // kDataFolderInUseText and the folder when another copy holds it; with "无法锁定数据目录: "
  // and the system's text when the lock file cannot be opened (a link in its place is refused).
  static Result<DataFolderLock> acquire(const std::filesystem::path& data_dir);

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
