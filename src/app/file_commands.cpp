#include "app/file_commands.h"

#include <algorithm>
#include <span>
#include <utility>

#include "app/database_lock.h"
#include "common/base64.h"
#include "format/json_string.h"
#include "platform/os_random.h"
#include "platform/private_files.h"
#include "platform/temp_copies.h"
#include "store/database.h"
#include "store/item_files_sql.h"
#include "store/sql_statement.h"
#include "vault/sealed_file.h"

namespace zk {
namespace {

constexpr std::string_view kDataUrlHead = "data:";
constexpr std::string_view kDataUrlBase64 = ";base64,";

// What the two readers need of an attachment's row: read_file_base64 its MIME type, open_file
// its name.
struct FileRow {
  std::string stored_path;
  std::string mime_type;
  std::string file_name;
  bool is_encrypted = false;
};

// The statement's columns are stored_path, then the MIME type (kItemFileForReadingSql: lenient, as
// it falls back to empty text) or the file name (kItemFileForOpeningSql: strict), then the flag.
enum class SecondColumn { kMimeType, kFileName };

Result<FileRow> query_file_row(AppState& state, std::int64_t file_id, SecondColumn second) {
  auto db = lock_db(state);
  if (!db) return fail(db.error());
  const std::string_view sql =
      second == SecondColumn::kMimeType ? kItemFileForReadingSql : kItemFileForOpeningSql;
  return query_row(db->get(), sql, {file_id}, [&](sqlite3_stmt* stmt) -> Result<FileRow> {
    FileRow row;
    auto stored_path = column_text(stmt, 0);
    if (!stored_path) return fail(stored_path.error());
    row.stored_path = std::move(*stored_path);
    auto text = column_text(stmt, 1);
    if (second == SecondColumn::kMimeType) {
      if (text) row.mime_type = std::move(*text);
    } else {
      if (!text) return fail(text.error());
      row.file_name = std::move(*text);
    }
    row.is_encrypted = column_int64(stmt, 2).value_or(0) != 0;
    return row;
  });
}

// Plaintext is encoded and handed on in pieces of this size (whole three-byte groups, 1 MiB of
// Base64 text), so a reader can take the start while the rest is encoded.
constexpr std::size_t kEncodePiece = std::size_t{3} << 18;

}  // namespace

// The file is read and, when sealed, opened (its tag checked) before the first byte of the text
// is written: a reader never sees content that might not be the file's own. The plaintext is
// wiped once encoded. The data key is taken only after the file was opened, as the database
// lock is already free.
Status write_data_url(AppState& state, std::int64_t file_id, DataUrlForm form, GrowingText& out) {
  auto row = query_file_row(state, file_id, SecondColumn::kMimeType);
  if (!row) return fail(row.error());
  auto file = StoredFile::open(row->stored_path);
  if (!file) return fail(file.error());
  auto content = [&]() -> Result<FileContent> {
    if (!row->is_encrypted) return read_plain_file(*file);
    auto dek = current_dek(state);
    if (!dek) return fail(dek.error());
    return open_sealed_file(*file, *dek);
  }();
  if (!content) return fail(content.error());
  const std::span<const std::uint8_t> plain = content->bytes();

  std::string head;
  head.append(kDataUrlHead).append(row->mime_type).append(kDataUrlBase64);
  if (form == DataUrlForm::json_string) {
    std::string quoted;
    append_json_string(quoted, head);
    quoted.pop_back();  // the closing quote comes after the Base64 text
    head = std::move(quoted);
  }
  const std::size_t closing = form == DataUrlForm::json_string ? 1 : 0;
  const std::span<char> room = out.open(head.size() + (plain.size() + 2) / 3 * 4 + closing);
  std::copy(head.begin(), head.end(), room.begin());
  std::size_t written = head.size();
  out.ready(written);
  for (std::size_t at = 0; at < plain.size(); at += kEncodePiece) {
    written += base64_encode_to(plain.subspan(at, std::min(kEncodePiece, plain.size() - at)),
                                room.data() + written);
    out.ready(written);
  }
  if (closing != 0) room[written++] = '"';
  out.ready(written);
  return {};
}

Result<std::string> read_file_base64(AppState& state, std::int64_t file_id) {
  GrowingText url;
  if (auto written = write_data_url(state, file_id, DataUrlForm::text, url); !written) {
    return fail(written.error());
  }
  return url.take();
}

Status open_file(AppState& state, platform::FileOpener& opener, std::int64_t file_id) {
  auto row = query_file_row(state, file_id, SecondColumn::kFileName);
  if (!row) return fail(row.error());
  if (!row->is_encrypted) return open_with_default_app(opener, row->stored_path);

  auto dek = current_dek(state);
  if (!dek) return fail(dek.error());
  Result<std::filesystem::path> copy = [&]() -> Result<std::filesystem::path> {
    auto file = StoredFile::open(row->stored_path);
    if (!file) return fail(file.error());
    auto plaintext = open_sealed_file(*file, *dek);
    if (!plaintext) return fail(plaintext.error());
    // The plaintext in memory is wiped as soon as the copy is written.
    return platform::write_temp_copy(
        uuid_v4_simple(), platform::temp_copy_extension(row->file_name), plaintext->bytes());
  }();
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
