// What the start-up does to the data folder and the user-key folder before the key file is
// read: it removes the temporary files an interrupted write left (those its notes name, see
// platform/leftover_files.h), and it makes the program's files and folders private to the user
// again when their modes were loosened.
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

// Sets the data folder to 0700 when it is the user's and open to others; refuses, with
// "拒绝使用其他用户的文件: {path}", when it belongs to another user. Looks at nothing inside it.
Status make_data_folder_private(const std::filesystem::path& data_dir);

// Sets "files" and the user-key folder to 0700 and the key file, the database (and its
// companions) and the user key to 0600 when they are the user's and open to others; refuses,
// with "拒绝使用其他用户的文件: {path}", when one belongs to another user. Missing ones are fine,
// and so is anything that is not what the program makes there: a link is never followed and a
// file with a second hard link is not changed. Item folders (0700) and stored attachments
// (0600) are tightened the same way, as platform/attachment_tree.h describes.
Status make_private_again(const std::filesystem::path& data_dir,
                          const std::filesystem::path& files_dir,
                          const std::filesystem::path& config_dir);

}  // namespace zk
