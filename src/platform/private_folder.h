// The one way the program makes a folder only the current user may enter (mode 0700): the data
// folder and its "files", each item's folder of attachments, the user-key folder, the private
// temporary folder and the state folder that records it. An existing folder (or a link to one)
// is accepted as it is; whose it is, and its mode, are checked by the callers that care
// (platform/entry_owner.h, vault/data_folder_checks.h). Errors are the system's texts.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace zk::platform {

// How the missing folders above the private one are made.
enum class Parents {
  // With the system's usual mode: they are the user's shared folders (~/.local/share, ~/.config),
  // where other programs keep theirs. An existing entry that is no folder fails with EEXIST's text.
  kUsual,
  // Each 0700, as the private one: they are the program's own. An existing entry that is no
  // folder fails with ENOTDIR's text; one we may not write into is accepted when it is a folder.
  kPrivate,
};

Status create_private_folder(const std::filesystem::path& dir, Parents parents);

// Removes `dir` only when it is an empty folder (rmdir refuses any other); never fails.
void remove_empty_folder(const std::filesystem::path& dir);

}  // namespace zk::platform
