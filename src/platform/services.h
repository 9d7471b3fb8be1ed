// The platform pieces a command may need that tests replace: the program passes the real ones,
// the test host scripted ones. Owned by whoever builds the application handle.
#pragma once

#include <memory>

#include "platform/file_dialogs.h"
#include "platform/file_opener.h"

namespace zk::platform {

struct Services {
  std::unique_ptr<FileDialogs> dialogs;
  std::unique_ptr<FileOpener> opener;
};

}  // namespace zk::platform
