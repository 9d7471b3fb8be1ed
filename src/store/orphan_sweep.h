// Removes what an interrupted attachment write leaves in `files_dir`: a stored file that its add
// noted before creating it (platform/leftover_files.h) and that no `item_files` row refers to
// (written, then the program ended before its row), and the folder of an item that no longer
// exists once nothing is left in it. Such files may hold plaintext of a record, so they are
// overwritten before they are unlinked. A file that no row names but no note names either (an
// attachment of a database restored from an older backup, or delivered by a sync tool before its
// database) is never touched.
//
// Only the layout the attachment store makes is looked at (platform/attachment_tree.h: item
// folders named as the program names them, real folders), and a noted file counts as referenced
// when a row names its path, names a path to the same file, or names the same item folder and
// stored name under another root (a data folder reached by another path). Notes and files written
// in the last few minutes are left alone. Only the copy that holds the data folder's lock
// (platform/data_folder_lock.h) runs it.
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
