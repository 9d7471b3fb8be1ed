#include "store/legacy_import.h"

#include <string_view>

#include "platform/cleared_files.h"
#include "platform/file_status.h"
#include "platform/file_sync.h"
#include "platform/leftover_files.h"
#include "platform/os_random.h"
#include "platform/private_files.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/item_files_sql.h"
#include "store/sql_statement.h"
#include "vault/start_cleanup.h"

namespace zk {
namespace {

constexpr std::string_view kItemsTableCountSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='items'";

constexpr std::string_view kSelectItemsSql =
    "SELECT id, category, title, subtitle, issuer, level, holder, participants,\n"
    "                period_start, period_end, description, created_at, updated_at FROM items";

constexpr std::string_view kInsertItemSql =
    "INSERT INTO items (id, category, title, subtitle, issuer, level, holder, participants,\n"
    "                                period_start, period_end, description, custom_data, "
    "created_at, updated_at)\n"
    "             VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,'{}',?12,?13)";

// The encrypted copy is built under this prefix and random digits beside the database, noted
// first; a copy left by an import that was cut off (a crash, power loss) is encrypted, never
// live, and removed by the next start.
constexpr std::string_view kCopyPrefix = kImportCopyPrefix;

constexpr std::string_view kCopyWriteSettingsSql =
    "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;";

// SQLite's companions of a database file. After the plaintext connection closed cleanly they
// hold nothing the legacy file lacks, but one left at the database path would be taken for a
// journal of the encrypted database and played into it, so they go before the rename.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

template <class T>
Status read_into(Result<T> value, T& out) {
  if (!value) return fail(value.error());
  out = std::move(*value);
  return {};
}

Result<LegacyItem> map_legacy_item_row(sqlite3_stmt* stmt) {
  LegacyItem item;
  if (auto s = read_into(column_int64(stmt, 0), item.id); !s) return fail(s.error());
  std::string* texts[] = {&item.category,     &item.title,        &item.subtitle,
                          &item.issuer,       &item.level,        &item.holder,
                          &item.participants, &item.period_start, &item.period_end,
                          &item.description,  &item.created_at,   &item.updated_at};
  int index = 1;
  for (std::string* text : texts) {
    if (auto s = read_into(column_text(stmt, index++), *text); !s) return fail(s.error());
  }
  return item;
}

Result<LegacyFile> map_legacy_file_row(sqlite3_stmt* stmt) {
  LegacyFile file;
  if (auto s = read_into(column_int64(stmt, 0), file.item_id); !s) return fail(s.error());
  if (auto s = read_into(column_text(stmt, 1), file.stored_path); !s) return fail(s.error());
  if (auto s = read_into(column_text(stmt, 2), file.file_name); !s) return fail(s.error());
  if (auto s = read_into(column_text(stmt, 3), file.mime_type); !s) return fail(s.error());
  if (auto s = read_into(column_int64(stmt, 4), file.file_size); !s) return fail(s.error());
  if (auto s = read_into(column_text(stmt, 5), file.created_at); !s) return fail(s.error());
  return file;
}

bool is_encrypted_under(const std::filesystem::path& path, ByteView dek) {
  auto db = open_database_file(path);
  if (!db) return false;
  // A keying failure shows in the read that follows.
  (void)apply_raw_key(db->get(), dek);
  return can_read_schema(db->get());
}

bool holds_items_table(sqlite3* db) {
  auto count = query_row(db, kItemsTableCountSql, {},
                         [](sqlite3_stmt* stmt) { return column_int64(stmt, 0); });
  return count && *count > 0;
}

Status write_rows(sqlite3* db, const std::vector<LegacyItem>& items,
                  const std::vector<LegacyFile>& files) {
  for (const LegacyItem& it : items) {
    auto done = execute(
        db, kInsertItemSql,
        {it.id, it.category, it.title, it.subtitle, it.issuer, it.level, it.holder, it.participants,
         it.period_start, it.period_end, it.description, it.created_at, it.updated_at});
    if (!done) return fail(done.error());
  }
  for (const LegacyFile& f : files) {
    auto done =
        execute(db, kInsertImportedItemFileSql,
                {f.item_id, f.stored_path, f.file_name, f.mime_type, f.file_size, f.created_at});
    if (!done) return fail(done.error());
  }
  return {};
}

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

void remove_copy(const std::filesystem::path& copy) {
  platform::remove_file_quietly(copy);
  for (const char* suffix : kCompanionSuffixes) {
    platform::remove_file_quietly(with_suffix(copy, suffix));
  }
}

// Builds the complete encrypted copy at `copy`. On failure the partial copy is removed.
Status build_encrypted_copy(const std::filesystem::path& copy, ByteView dek,
                            const std::vector<LegacyItem>& items,
                            const std::vector<LegacyFile>& files) {
  Status built = [&]() -> Status {
    auto db = open_encrypted_database_file(copy, dek);
    if (!db) return fail(db.error());
    // Each INSERT commits on its own. The copy only counts once it is synced and renamed, and a
    // copy cut off half-way is thrown away, so its commits need neither a disk sync nor a
    // journal on disk; with them, 10,000 items took over half a minute. Both settings last for
    // this connection only.
    if (auto fast = execute_batch(db->get(), kCopyWriteSettingsSql); !fast) return fast;
    return write_rows(db->get(), items, files);
  }();
  if (built) built = platform::sync_file(copy);
  if (!built) remove_copy(copy);
  return built;
}

// Puts the finished copy in the legacy file's place with one rename, so the database path holds
// either the whole legacy file or the whole encrypted database.
Status replace_legacy_file(const std::filesystem::path& path, const std::filesystem::path& copy) {
  for (const char* suffix : kCompanionSuffixes) {
    if (auto removed = platform::remove_and_clear(with_suffix(path, suffix)); !removed) {
      remove_copy(copy);
      return removed;
    }
  }
  // The rename is what makes the conversion stick.
  if (auto replaced = platform::replace_and_clear(copy, path); !replaced) {
    remove_copy(copy);
    return replaced;
  }
  return {};
}

}  // namespace

Result<std::vector<LegacyItem>> collect_legacy_items(sqlite3* db) {
  return query_all(db, kSelectItemsSql, {}, map_legacy_item_row);
}

Result<std::vector<LegacyFile>> collect_legacy_files(sqlite3* db) {
  return query_all(db, kLegacyItemFilesSql, {}, map_legacy_file_row);
}

Status migrate_legacy_database(const std::filesystem::path& data_dir, ByteView dek) {
  const std::filesystem::path path = data_dir / kDatabaseFileName;
  if (!platform::file_id(path)) return {};

  if (is_encrypted_under(path, dek)) return {};

  std::vector<LegacyItem> items;
  std::vector<LegacyFile> files;
  {
    auto plain = open_database_file(path);
    if (!plain) return {};
    if (!holds_items_table(plain->get())) return {};
    auto read_items = collect_legacy_items(plain->get());
    if (!read_items) return fail(read_items.error());
    auto read_files = collect_legacy_files(plain->get());
    if (!read_files) return fail(read_files.error());
    items = std::move(*read_items);
    files = std::move(*read_files);
  }  // the plaintext connection is closed before the legacy file is touched

  const std::string copy_name = std::string(kCopyPrefix) + uuid_v4_simple();
  auto note =
      platform::LeftoverNote::record(data_dir, copy_name, platform::LeftoverKind::kDatabase);
  if (!note) return fail(note.error().text);
  const std::filesystem::path copy = data_dir / copy_name;
  if (auto built = build_encrypted_copy(copy, dek, items, files); !built) return built;
  return replace_legacy_file(path, copy);
}

}  // namespace zk
