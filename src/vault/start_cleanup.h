// What the start-up does to the data folder and the user-key folder before the key file is
// read: it removes the temporary files an interrupted write left there.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace zk {

// The encrypted copy of a legacy import is built under this name prefix beside the database.
inline constexpr std::string_view kImportCopyPrefix = "zandell.db.import-";
// In the data folder while a recovery file is being saved: names the file being written, whose
// temporary lies in a folder of the user's choice.
inline constexpr std::string_view kRecoverySaveNoteName = ".recovery-save.pending";

// Shreds the key file's and the user key's temporaries, leftover import copies, and a saved
// recovery file's temporary that a note names. Never fails.
void remove_crash_leftovers(const std::filesystem::path& data_dir,
                            const std::filesystem::path& config_dir);

}  // namespace zk
