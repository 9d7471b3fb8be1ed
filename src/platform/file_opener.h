// Hands one file to the application the desktop associates with its type, without waiting for
// it. No shell or command interpreter ever reads the path.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace zk::platform {

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  virtual Status open_path(const std::filesystem::path& path) = 0;
};

}  // namespace zk::platform
