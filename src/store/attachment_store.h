// The attachment store: each attachment is one stored file inside its item's folder under
// `files_dir` (plain, or sealed with the data key) plus one row of `item_files`. Stored files are
// created private to the user (0600) in item folders that are private too (0700). Commands call
// these one at a time, on the connection their caller holds (app/record_commands.h takes the
// lock); add_file takes the connection only for its two statements, never while it seals or
// writes.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/arriving_bytes.h"
#include "common/bytes.h"
#include "common/result.h"
#include "store/database_turn.h"

namespace zk {

// One attachment as the front end sees it.
struct ItemFile {
  std::int64_t id = 0;
  std::int64_t item_id = 0;
  std::string file_name;
  std::string mime_type;
  std::int64_t file_size = 0;
  bool is_encrypted = false;
};

// Compact JSON object with the six keys in declaration order, appended to `out`.
void serialize_item_file(const ItemFile& file, std::string& out);

// What add_file takes of the program's state, each part when it comes to it: the item folders'
// home; whether the user's password is in use (then every file is sealed); the connection, one
// turn for the item's category and one for the new row; and the data key, asked for only when
// the file is to be sealed, after the first turn and before the file is written.
struct AttachmentPlace {
  const std::filesystem::path& files_dir;
  const std::atomic<bool>& password_unlocked;
  DatabaseTurn database;
  std::function<Result<SecretBytes>()> data_key;
};

// Stores `bytes` for the item and records the row. The content is written as it arrives and
// released once written (wiped first if the add fails before it is stored).
Result<ItemFile> add_file(const AttachmentPlace& place, std::int64_t item_id,
                          const std::string& file_name, ArrivingBytes& bytes);

// The item's attachments ordered by file_name; never a partial list.
Result<std::vector<ItemFile>> list_files(sqlite3* db, std::int64_t item_id);

// Removes the row, then its stored file; a missing row or file is not an error.
Status delete_file(sqlite3* db, std::int64_t file_id);

// Current local time as "%Y-%m-%d %H:%M:%S".
std::string now_string();

// One row of (id, item_id, file_name, mime_type, file_size, is_encrypted).
Result<ItemFile> map_item_file_row(sqlite3_stmt* stmt);

// Passes a successful insert through; after a failed one removes the file just written
// (ignoring a failure to remove it) and gives the insert's error.
Status remove_file_on_insert_error(const Status& insert, const std::filesystem::path& stored_path);

// The pieces of deleting an item that concern its attachments, for delete_item, which runs
// them in this order: in one transaction under the `db` lock, collect the paths and delete the
// rows (and the item); then, without the lock, remove the files.
//
// The stored paths of the item's attachments in row order; the first failing step or read
// ends it with its error.
Result<std::vector<std::string>> collect_item_stored_paths(sqlite3* db, std::int64_t item_id);
// Deletes each file in turn; a file that is missing or cannot be removed is skipped. The
// item's folder stays.
void remove_stored_files(const std::vector<std::string>& stored_paths);
// "DELETE FROM item_files WHERE item_id = ?1"; the error is SQLite's text.
Status delete_item_file_rows(sqlite3* db, std::int64_t item_id);

}  // namespace zk
