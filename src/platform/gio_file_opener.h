// The real default-application opener: GIO launches the handler of the file's URI. The path
// becomes a file:// URI and goes to the handler as its argument vector, so no shell or command
// interpreter ever reads it, whatever characters it holds. The launch runs on the main thread;
// a call from another thread waits for it there.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "platform/file_opener.h"

namespace zk::platform {

class GioFileOpener : public FileOpener {
 public:
  // Returns once the handler has been started; the error is GLib's text.
  Status open_path(const std::filesystem::path& path) override;

 private:
  static Status launch(const std::filesystem::path& path);
};

}  // namespace zk::platform
