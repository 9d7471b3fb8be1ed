// Makes a folder read-only for the life of the object, as a backup disc or a read-only mount
// shows it: a read-only bind mount of the folder onto itself (needs root; in a mount namespace
// of this process's own where it can have one, so nothing is left mounted if the test dies), or,
// for a user who is not root, a folder mode without write permission (root writes anyway).
#pragma once

#include <filesystem>
#include <string>

namespace zk::test {

enum class ReadOnlyWay { kBindMount, kFolderMode };

std::string describe(ReadOnlyWay way);

class ReadOnlyFolder {
 public:
  ReadOnlyFolder(std::filesystem::path folder, ReadOnlyWay way);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // False, with the reason, when this way is not possible here.
  bool active() const { return active_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path folder_;
  ReadOnlyWay way_;
  bool active_ = false;
  std::string why_not_;
  unsigned saved_mode_ = 0;
};

}  // namespace zk::test
