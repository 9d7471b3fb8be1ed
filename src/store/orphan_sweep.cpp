#include "store/orphan_sweep.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/attachment_tree.h"
#include "platform/file_status.h"
#include "platform/leftover_files.h"
#include "platform/private_folder.h"
#include "store/item_files_sql.h"
#include "store/sql_statement.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kItemIdsSql = "SELECT id FROM items";

struct References {
  std::set<std::string> paths;
  // The item folder's name and the stored name: the last two components of a stored path.
  std::set<std::pair<std::string, std::string>> tails;
  std::set<std::pair<dev_t, ino_t>> files;

  bool cover(const fs::path& path, const struct stat& st) const {
    return paths.contains(path.native()) ||
           tails.contains({path.parent_path().filename().native(), path.filename().native()}) ||
           files.contains({st.st_dev, st.st_ino});
  }
};

// Any stored form of the path is taken, whatever its type or encoding: a row this program cannot
// read as text still protects its file.
Result<std::string> raw_text(sqlite3_stmt* stmt) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
  return std::string(bytes == nullptr ? "" : bytes,
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
}

std::optional<References> read_references(sqlite3* db) {
  auto stored = query_all(db, kAllStoredPathsSql, {}, raw_text);
  if (!stored) return std::nullopt;
  References refs;
  for (const std::string& text : *stored) {
    const fs::path path(text);
    refs.paths.insert(path.native());
    refs.tails.insert({path.parent_path().filename().native(), path.filename().native()});
    if (auto id = platform::file_id(path)) refs.files.insert({id->device, id->inode});
  }
  return refs;
}

std::optional<std::set<std::string>> read_item_ids(sqlite3* db) {
  auto ids = query_all(db, kItemIdsSql, {}, [](sqlite3_stmt* stmt) -> Result<std::string> {
    return std::to_string(sqlite3_column_int64(stmt, 0));
  });
  if (!ids) return std::nullopt;
  return std::set<std::string>(ids->begin(), ids->end());
}

bool written_recently(const struct stat& st, const struct timespec& now) {
  return now.tv_sec - st.st_mtim.tv_sec <
         std::chrono::duration_cast<std::chrono::seconds>(kOrphanGracePeriod).count();
}

// A note of an add names the stored file it was about to create in the same folder. The file is
// a leftover only when no row refers to it: a crash after the row was written leaves a note that
// has done its work. While the note or the file is recent, the add may still be going on.
platform::NoteVerdict judge_noted_add(const platform::ItemFolderVisit& folder,
                                      const platform::NoteRead& note, const References& refs,
                                      const fs::path& files_dir, const struct timespec& now) {
  if (note.file.find('/') != std::string_view::npos || !platform::is_stored_file_name(note.file)) {
    return platform::NoteVerdict::kKeepFile;
  }
  if (written_recently(note.note_stat, now)) return platform::NoteVerdict::kLater;
  const std::string name(note.file);
  const auto st = platform::status_at(folder.folder_fd, name);
  if (!st) return platform::NoteVerdict::kKeepFile;
  if (written_recently(*st, now)) return platform::NoteVerdict::kLater;
  const fs::path path = files_dir / std::string(folder.name) / name;
  return refs.cover(path, *st) ? platform::NoteVerdict::kKeepFile
                               : platform::NoteVerdict::kRemoveFile;
}

}  // namespace

void sweep_orphaned_files(sqlite3* db, const fs::path& files_dir) {
  const auto refs = read_references(db);
  const auto items = read_item_ids(db);
  if (!refs || !items) return;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);

  // Behind a linked "files" the folders are the user's own: none of them is removed.
  const bool own_folders = platform::is_real_folder(files_dir);
  std::vector<std::string> emptied;
  platform::walk_attachment_tree(
      files_dir,
      [&](const platform::ItemFolderVisit& folder) {
        if (own_folders && !items->contains(std::string(folder.name))) {
          emptied.emplace_back(folder.name);
        }
        platform::settle_leftover_notes(folder.folder_fd, [&](const platform::NoteRead& note) {
          return judge_noted_add(folder, note, *refs, files_dir, now);
        });
      },
      nullptr);
  // Only an empty folder goes (rmdir refuses any other), and only when its item is gone.
  for (const std::string& folder : emptied) platform::remove_empty_folder(files_dir / folder);
}

}  // namespace zk
