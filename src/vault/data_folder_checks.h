// What the start-up checks and repairs in the data folder and the user-key folder before it
// reads anything there: that every name the program uses is the user's own, and (only for the
// copy that holds the data folder's lock) that the program's files and folders are private to
// the user again when their modes were loosened.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace zk {

// Refuses, with "拒绝使用其他用户的文件: {path}", a data folder that belongs to another user, or
// a link in its place that does or leads to one. Changes nothing.
Status check_data_folder_is_own(const std::filesystem::path& data_dir);

// The same for every name the program reads or writes through in the data folder and the
// user-key folder: the database and its companions, the key file, the lock file, "files", the
// user-key folder and the user key. Missing ones are fine. Changes nothing.
Status check_entries_are_own(const std::filesystem::path& data_dir,
                             const std::filesystem::path& files_dir,
                             const std::filesystem::path& config_dir);

// Sets the data folder to 0700 when it is open to others. Looks at nothing inside it.
void make_data_folder_private(const std::filesystem::path& data_dir);

// Sets "files" and the user-key folder to 0700 and the key file, the database (and its
// companions) and the user key to 0600 when they are the user's and open to others. Missing
// ones are fine, and so is anything that is not what the program makes there: a link is never
// followed and a file with a second hard link is not changed. Item folders (0700) and stored
// attachments (0600) are tightened the same way, as platform/attachment_tree.h describes.
void make_private_again(const std::filesystem::path& data_dir,
                        const std::filesystem::path& files_dir,
                        const std::filesystem::path& config_dir);

}  // namespace zk
