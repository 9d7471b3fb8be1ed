#include "app/file_commands.h"

#include <utility>

#include "common/base64.h"
#include "platform/private_files.h"
#include "platform/temp_copies.h"
#include "store/database.h"
#include "store/sql_statement.h"
#include "vault/random.h"
#include "vault/sealed_blob.h"

namespace zk {
namespace {

constexpr std::string_view kReadRowSql =
    "SELECT stored_path, mime_type, is_encrypted FROM item_files WHERE id = ?1";
constexpr std::string_view kOpenRowSql =
    "SELECT stored_path, file_name, is_encrypted FROM item_files WHERE id = ?1";
constexpr std::string_view kDataUrlHead = "data:";
constexpr std::string_view kDataUrlBase64 = ";base64,";

// stored_path, then mime_type (read_file_base64) or file_name (open_file), then the flag.
struct FileRow {
  std::string stored_path;
  std::string second;
  bool is_encrypted = false;
};

// The second column is strict for open_file (file_name) and lenient for read_file_base64
// (mime_type falls back to empty text).
Result<FileRow> query_file_row(AppState& state, std::string_view sql, std::int64_t file_id,
                               bool second_required) {
  auto db = lock_db(state);
  if (!db) return fail(db.error());
  return query_row(db->get(), sql, {file_id}, [&](sqlite3_stmt* stmt) -> Result<FileRow> {
    FileRow row;
    auto stored_path = column_text(stmt, 0);
    if (!stored_path) return fail(stored_path.error());
    row.stored_path = std::move(*stored_path);
    auto second = column_text(stmt, 1);
    if (second) {
      row.second = std::move(*second);
    } else if (second_required) {
      return fail(second.error());
    }
    row.is_encrypted = column_int64(stmt, 2).value_or(0) != 0;
    return row;
  });
}

void wipe(Bytes& bytes) {
  if (!bytes.empty()) secure_wipe(bytes.data(), bytes.size());
  Bytes().swap(bytes);
}

// The stored file's plaintext: as read, or opened with the data key when the row says sealed.
// The data key is taken only after the file was read, as the database lock is already free.
Result<Bytes> read_plaintext(AppState& state, const FileRow& row) {
  auto content = platform::read_whole_file(row.stored_path);
  if (!content) return fail(content.error());
  if (!row.is_encrypted) return content;
  auto dek = current_dek(state);
  if (!dek) return fail(dek.error());
  auto plaintext = open_sealed(*dek, *content);
  Bytes().swap(*content);
  return plaintext;
}

}  // namespace

Result<std::string> read_file_base64(AppState& state, std::int64_t file_id) {
  auto row = query_file_row(state, kReadRowSql, file_id, /*second_required=*/false);
  if (!row) return fail(row.error());
  auto plaintext = read_plaintext(state, *row);
  if (!plaintext) return fail(plaintext.error());

  std::string url;
  url.reserve(kDataUrlHead.size() + row->second.size() + kDataUrlBase64.size() +
              (plaintext->size() + 2) / 3 * 4);
  url.append(kDataUrlHead).append(row->second).append(kDataUrlBase64);
  base64_encode_append(*plaintext, url);
  if (row->is_encrypted) wipe(*plaintext);
  return url;
}

Status open_file(AppState& state, platform::FileOpener& opener, std::int64_t file_id) {
  auto row = query_file_row(state, kOpenRowSql, file_id, /*second_required=*/true);
  if (!row) return fail(row.error());
  if (!row->is_encrypted) return open_with_default_app(opener, row->stored_path);

  auto dek = current_dek(state);
  if (!dek) return fail(dek.error());
  auto content = platform::read_whole_file(row->stored_path);
  if (!content) return fail(content.error());
  auto plaintext = open_sealed(*dek, *content);
  Bytes().swap(*content);
  if (!plaintext) return fail(plaintext.error());

  auto copy = platform::write_temp_copy(uuid_v4_simple(),
                                        platform::temp_copy_extension(row->second), *plaintext);
  wipe(*plaintext);
  if (!copy) return fail(copy.error());
  auto opened = open_with_default_app(opener, *copy);
  // Nothing will read a copy that could not be handed over: do not leave the plaintext lying.
  if (!opened) platform::remove_file_quietly(*copy);
  return opened;
}

Status open_with_default_app(platform::FileOpener& opener, const std::filesystem::path& path) {
  return opener.open_path(path);
}

}  // namespace zk
