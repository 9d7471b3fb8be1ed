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

// The stored file as read, decrypted where it lies when the row says sealed; `plaintext` is
// the part of `content` that holds the plaintext. The data key is taken only after the file
// was read, as the database lock is already free.
struct Plaintext {
  Bytes content;
  std::span<const std::uint8_t> plaintext;
};

Result<Plaintext> read_plaintext(AppState& state, const FileRow& row) {
  auto content = platform::read_whole_file(row.stored_path);
  if (!content) return fail(content.error());
  Plaintext out{std::move(*content), {}};
  if (!row.is_encrypted) {
    out.plaintext = out.content;
    return out;
  }
  auto dek = current_dek(state);
  if (!dek) return fail(dek.error());
  auto opened = open_sealed_in_place(*dek, out.content);
  if (!opened) return fail(opened.error());
  out.plaintext = *opened;
  return out;
}

}  // namespace

Result<std::string> read_file_base64(AppState& state, std::int64_t file_id) {
  auto row = query_file_row(state, kReadRowSql, file_id, /*second_required=*/false);
  if (!row) return fail(row.error());
  auto read = read_plaintext(state, *row);
  if (!read) return fail(read.error());

  // The Base64 text goes straight into the reply's own buffer, with room for the few bytes the
  // reply and the bridge put around it (two quotes, one status byte), so it is never copied.
  constexpr std::size_t kReplyFraming = 3;
  std::string url;
  url.reserve(kDataUrlHead.size() + row->second.size() + kDataUrlBase64.size() +
              (read->plaintext.size() + 2) / 3 * 4 + kReplyFraming);
  url.append(kDataUrlHead).append(row->second).append(kDataUrlBase64);
  base64_encode_append(read->plaintext, url);
  if (row->is_encrypted) wipe(read->content);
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
  auto plaintext = open_sealed_in_place(*dek, *content);
  if (!plaintext) return fail(plaintext.error());

  auto copy = platform::write_temp_copy(uuid_v4_simple(),
                                        platform::temp_copy_extension(row->second), *plaintext);
  wipe(*content);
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
