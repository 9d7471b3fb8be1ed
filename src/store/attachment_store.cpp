#include "store/attachment_store.h"

#include <glib.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/private_files.h"
#include "store/database.h"
#include "store/item_record.h"
#include "store/sql_statement.h"
#include "vault/random.h"
#include "vault/sealed_blob.h"

namespace zk {
namespace {

constexpr std::string_view kSelectCategorySql = "SELECT category FROM items WHERE id = ?1";
constexpr std::string_view kInsertFileSql =
    "INSERT INTO item_files (item_id, stored_path, file_name, mime_type, file_size, "
    "is_encrypted, created_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kListFilesSql =
    "SELECT id, item_id, file_name, mime_type, file_size, is_encrypted\n"
    "             FROM item_files WHERE item_id = ?1 ORDER BY file_name";
constexpr std::string_view kSelectStoredPathSql =
    "SELECT stored_path FROM item_files WHERE id = ?1";
constexpr std::string_view kDeleteFileSql = "DELETE FROM item_files WHERE id = ?1";
constexpr std::string_view kSelectItemStoredPathsSql =
    "SELECT stored_path FROM item_files WHERE item_id = ?1";
constexpr std::string_view kDeleteItemFilesSql = "DELETE FROM item_files WHERE item_id = ?1";

constexpr std::string_view kAlwaysSealedCategory = "credential";
constexpr std::size_t kStoredPrefixLength = 12;
// A taken name means two 48-bit prefixes met: draw again rather than overwrite the other file.
constexpr int kNameAttempts = 8;

std::string stored_name(std::string_view sanitized) {
  std::string name = uuid_v4_simple().substr(0, kStoredPrefixLength);
  name.push_back('_');
  name.append(sanitized);
  return name;
}

// Drops the buffer's storage now instead of at the end of the command. Content a user chose
// to seal is wiped first.
void release(Bytes& bytes, bool wipe) {
  if (wipe && !bytes.empty()) secure_wipe(bytes.data(), bytes.size());
  Bytes().swap(bytes);
}

Result<std::string> read_category(AppState& state, std::int64_t item_id) {
  auto db = lock_db(state);
  if (!db) return fail(db.error());
  return query_row(db->get(), kSelectCategorySql, {item_id},
                   [](sqlite3_stmt* stmt) { return column_text(stmt, 0); });
}

struct StoredFile {
  std::filesystem::path path;
};

// The row keeps the path as text; a byte sequence that is not UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (g_utf8_validate(native.data(), static_cast<gssize>(native.size()), nullptr)) return native;
  gchar* valid = g_utf8_make_valid(native.data(), static_cast<gssize>(native.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

// Writes the content (in order, from its pieces) under a fresh stored name in the item's
// folder; the file is new, never a replacement of another attachment's.
Result<StoredFile> write_stored_file(const std::filesystem::path& item_dir,
                                     std::string_view sanitized, std::string first_name,
                                     std::span<const ByteView> content) {
  std::string name = std::move(first_name);
  for (int attempt = 1;; ++attempt) {
    std::filesystem::path path = item_dir / name;
    auto written = platform::create_private_file(path, content, /*durable=*/true);
    if (written) return StoredFile{std::move(path)};
    if (written.error().code != EEXIST || attempt == kNameAttempts) {
      return fail(written.error().text);
    }
    name = stored_name(sanitized);
  }
}

}  // namespace

void serialize_item_file(const ItemFile& file, std::string& out) {
  out.append("{\"id\":").append(std::to_string(file.id));
  out.append(",\"item_id\":").append(std::to_string(file.item_id));
  out.append(",\"file_name\":");
  append_json_string(out, file.file_name);
  out.append(",\"mime_type\":");
  append_json_string(out, file.mime_type);
  out.append(",\"file_size\":").append(std::to_string(file.file_size));
  out.append(",\"is_encrypted\":").append(file.is_encrypted ? "true" : "false");
  out.push_back('}');
}

std::string now_string() {
  time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  std::array<char, 32> text{};
  std::size_t length = ::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text.data(), length);
}

Result<ItemFile> map_item_file_row(sqlite3_stmt* stmt) {
  ItemFile file;
  auto id = column_int64(stmt, 0);
  if (!id) return fail(id.error());
  auto item_id = column_int64(stmt, 1);
  if (!item_id) return fail(item_id.error());
  auto file_name = column_text(stmt, 2);
  if (!file_name) return fail(file_name.error());
  file.id = *id;
  file.item_id = *item_id;
  file.file_name = std::move(*file_name);
  file.mime_type = column_text(stmt, 3).value_or(std::string());
  file.file_size = column_int64(stmt, 4).value_or(0);
  file.is_encrypted = column_int64(stmt, 5).value_or(0) != 0;
  return file;
}

Status remove_file_on_insert_error(const Status& insert, const std::filesystem::path& stored_path) {
  if (insert) return {};
  platform::remove_file_quietly(stored_path);
  return fail(insert.error());
}

Result<ItemFile> add_file(AppState& state, std::int64_t item_id, const std::string& file_name,
                          Bytes bytes) {
  const std::filesystem::path item_dir = state.files_dir / std::to_string(item_id);
  if (auto made = platform::create_private_dirs(item_dir); !made) return fail(made.error());

  const std::string sanitized = sanitize_file_name(file_name);
  std::string name = stored_name(sanitized);

  auto category = read_category(state, item_id);
  if (!category) return fail(category.error());

  const bool seal = state.password_unlocked.load() || *category == kAlwaysSealedCategory;
  const auto file_size = static_cast<std::int64_t>(bytes.size());
  Result<StoredFile> stored = fail(std::string());
  if (seal) {
    auto dek = current_dek(state);
    if (!dek) {
      release(bytes, /*wipe=*/true);
      return fail(dek.error());
    }
    // Sealed where it lies: from here on the buffer holds only ciphertext (or, after a failure,
    // nothing), and the file is written as nonce | ciphertext | tag in one gathered write.
    auto frame = seal_in_place(*dek, bytes);
    if (!frame) {
      release(bytes, /*wipe=*/true);
      return fail(frame.error());
    }
    const ByteView pieces[] = {frame->nonce, bytes, frame->tag};
    stored = write_stored_file(item_dir, sanitized, std::move(name), pieces);
  } else {
    const ByteView pieces[] = {bytes};
    stored = write_stored_file(item_dir, sanitized, std::move(name), pieces);
  }
  release(bytes, /*wipe=*/false);
  if (!stored) return fail(stored.error());

  const std::string mime_type = mime_type_for_name(file_name);
  const std::string created_at = now_string();

  auto db = lock_db(state);
  // Without a row the stored file would be unreachable: it goes like after a failed insert.
  if (!db) return fail(remove_file_on_insert_error(fail(db.error()), stored->path).error());
  const std::string stored_path = path_text(stored->path);
  auto inserted_rows = execute(db->get(), kInsertFileSql,
                               {item_id, std::string_view(stored_path), std::string_view(sanitized),
                                std::string_view(mime_type), file_size, std::int64_t{seal ? 1 : 0},
                                std::string_view(created_at)});
  Status inserted = inserted_rows ? Status{} : fail(inserted_rows.error());
  if (auto kept = remove_file_on_insert_error(inserted, stored->path); !kept) {
    return fail(kept.error());
  }
  ItemFile file;
  file.id = sqlite3_last_insert_rowid(db->get());
  file.item_id = item_id;
  file.file_name = sanitized;
  file.mime_type = mime_type;
  file.file_size = file_size;
  file.is_encrypted = seal;
  return file;
}

Result<std::vector<ItemFile>> list_files(AppState& state, std::int64_t item_id) {
  auto db = lock_db(state);
  if (!db) return fail(db.error());
  return query_all(db->get(), kListFilesSql, {item_id}, map_item_file_row);
}

Status delete_file(AppState& state, std::int64_t file_id) {
  auto db = lock_db(state);
  if (!db) return fail(db.error());
  // A row that is missing or has no readable path simply leaves nothing to remove.
  auto stored_path = query_row(db->get(), kSelectStoredPathSql, {file_id},
                               [](sqlite3_stmt* stmt) { return column_text(stmt, 0); });
  auto deleted = execute(db->get(), kDeleteFileSql, {file_id});
  if (!deleted) return fail(deleted.error());
  if (stored_path) platform::remove_file_quietly(*stored_path);
  return {};
}

Result<std::vector<std::string>> collect_item_stored_paths(sqlite3* db, std::int64_t item_id) {
  return query_all(db, kSelectItemStoredPathsSql, {item_id},
                   [](sqlite3_stmt* stmt) { return column_text(stmt, 0); });
}

void remove_stored_files(const std::vector<std::string>& stored_paths) {
  for (const auto& path : stored_paths) platform::remove_file_quietly(path);
}

Status delete_item_file_rows(sqlite3* db, std::int64_t item_id) {
  auto deleted = execute(db, kDeleteItemFilesSql, {item_id});
  if (!deleted) return fail(deleted.error());
  return {};
}

}  // namespace zk
