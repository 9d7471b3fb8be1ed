// What the start-up does to the data folder and the user-key folder before the key file is
// read: it removes the temporary files an interrupted write left (those its notes name, see
// platform/leftover_files.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace zk {

// The encrypted copy of a legacy import is built under this name prefix and random digits beside
// the database.
inline constexpr std::string_view kImportCopyPrefix = "zandell.db.import-";

// Settles the notes in the data folder and the user-key folder: the key file's and the user key's
// temporaries, import copies and recovery files' temporaries that a crash left under the names
// noted go (secrets shredded first). An older form of note is dropped and removes nothing; so is
// a note that is not the user's own. Never fails.
void remove_crash_leftovers(const std::filesystem::path& data_dir,
                            const std::filesystem::path& config_dir);

}  // namespace zk
