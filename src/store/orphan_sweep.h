// Removes what an interrupted attachment write leaves in `files_dir`: a stored file that no
// `item_files` row refers to (written, then the program ended before its row), and the folder
// of an item that no longer exists once nothing is left in it. Such files may hold plaintext
// of a record the user deleted, so they are overwritten before they are unlinked.
//
// Only the layout the attachment store makes is looked at (platform/attachment_tree.h: decimal
// item folders that are real folders, stored-form files with a single link in them), and a file
// counts as referenced when a row names its path, names a path to the same file, or names the same
// item folder and stored name under another root (a data folder reached by another path), so a
// referenced file is never touched. Files written in the last few minutes are left alone. Only the
// copy that holds the data folder's lock (platform/data_folder_lock.h) runs it.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <filesystem>

namespace zk {

inline constexpr std::chrono::minutes kOrphanGracePeriod{10};

// Runs on the open connection, under the caller's `db` lock. When the rows cannot be read, it
// removes nothing.
void sweep_orphaned_files(sqlite3* db, const std::filesystem::path& files_dir);

}  // namespace zk
