#include "store/attachment_store.h"

#include <time.h>

#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "common/utf8.h"
#include "format/item_record.h"
#include "platform/leftover_files.h"
#include "platform/os_random.h"
#include "platform/private_files.h"
#include "platform/private_folder.h"
#include "store/attachment_names.h"
#include "store/database.h"
#include "store/item_files_sql.h"
#include "store/sql_statement.h"
#include "vault/sealing.h"

namespace zk {
namespace {

constexpr std::string_view kSelectCategorySql = "SELECT category FROM items WHERE id = ?1";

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

Result<std::string> read_category(const DatabaseTurn& database, std::int64_t item_id) {
  std::string category;
  Status read = database([&](sqlite3* db) -> Status {
    auto text = query_row(db, kSelectCategorySql, {item_id},
                          [](sqlite3_stmt* stmt) { return column_text(stmt, 0); });
    if (!text) return fail(text.error());
    category = std::move(*text);
    return {};
  });
  if (!read) return fail(read.error());
  return category;
}

// The row keeps the path as text; a byte sequence that is not UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

struct StoredFile {
  // Names the file in its folder from before it exists until its row is written (or it is
  // removed), so that an add cut off in between is cleaned up, and nothing else ever is. First,
  // so that it goes last: after a failed write has removed the file.
  platform::LeftoverNote note;
  platform::PrivateFileWriter writer;
  std::filesystem::path path;
};

std::string write_error_text(const platform::FileError& error) {
  if (error.code == EROFS) return std::string(kReadOnlyVaultText) + error.text;
  return error.text;
}

// A new file under a fresh stored name in the item's folder; never a replacement of another
// attachment's.
Result<StoredFile> create_stored_file(const std::filesystem::path& item_dir,
                                      std::string_view sanitized, std::string first_name) {
  std::string name = std::move(first_name);
  for (int attempt = 1;; ++attempt) {
    auto note = platform::LeftoverNote::record(item_dir, name, platform::LeftoverKind::kSecret);
    if (!note) return fail(write_error_text(note.error()));
    std::filesystem::path path = item_dir / name;
    auto file = platform::PrivateFileWriter::create(path);
    if (file) return StoredFile{std::move(*note), std::move(*file), std::move(path)};
    if (file.error().code != EEXIST || attempt == kNameAttempts) {
      return fail(write_error_text(file.error()));
    }
    name = stored_name(sanitized);
  }
}

// Writes the content as it comes, sealed piece by piece when there is a sealer, then its tag.
Status write_content(platform::PrivateFileWriter& file, ArrivingBytes& bytes,
                     std::optional<SealedSealer>& sealer) {
  if (sealer) {
    const ByteView nonce[] = {sealer->nonce()};
    if (auto written = file.write(nonce); !written) return fail(written.error().text);
  }
  for (std::size_t at = 0; at < bytes.size();) {
    auto run = bytes.next(at);
    if (!run) return fail(run.error());
    if (sealer) {
      if (auto sealed = sealer->seal(*run); !sealed) return sealed;
    }
    const ByteView pieces[] = {*run};
    if (auto written = file.write(pieces); !written) return fail(written.error().text);
    at += run->size();
    // While the next bytes are still on their way, what is written is made durable (a sync
    // of the whole file at the end takes several times as long as syncing it as it grows);
    // when they are here, writing goes on and the system only starts writing back.
    if (at < bytes.size() && !bytes.ready_at(at)) {
      if (auto synced = file.make_written_durable(); !synced) return fail(synced.error().text);
    } else {
      file.start_writeback();
    }
  }
  if (sealer) {
    auto tag = sealer->finish();
    if (!tag) return fail(tag.error());
    const ByteView pieces[] = {*tag};
    if (auto written = file.write(pieces); !written) return fail(written.error().text);
  }
  if (auto finished = file.finish(/*durable=*/true); !finished) {
    return fail(finished.error().text);
  }
  return {};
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

Result<ItemFile> add_file(const AttachmentPlace& place, std::int64_t item_id,
                          const std::string& file_name, ArrivingBytes& bytes) {
  // Until the content is stored, any failure wipes whatever of it has come (or comes later).
  auto refuse = [&](std::string text) -> Result<ItemFile> {
    bytes.release(/*wipe=*/true);
    return fail(std::move(text));
  };
  const std::filesystem::path item_dir = place.files_dir / std::to_string(item_id);
  if (auto made = platform::create_private_folder(item_dir, platform::Parents::kPrivate); !made) {
    return refuse(made.error());
  }

  const std::string sanitized = sanitize_file_name(file_name);
  auto category = read_category(place.database, item_id);
  if (!category) return refuse(category.error());

  const bool seal = place.password_unlocked.load() || *category == kAlwaysSealedCategory;
  const auto file_size = static_cast<std::int64_t>(bytes.size());
  std::optional<SealedSealer> sealer;
  if (seal) {
    auto dek = place.data_key();
    if (!dek) return refuse(dek.error());
    auto started = start_sealer(*dek);
    if (!started) return refuse(started.error());
    sealer = std::move(*started);
  }
  // The file is written as the content arrives: sealed where it lies, a piece at a time, so
  // the buffer holds only ciphertext from then on, and the file is nonce | ciphertext | tag.
  auto created = create_stored_file(item_dir, sanitized, stored_name(sanitized));
  if (!created) return refuse(created.error());
  auto& [note, writer, stored_file] = *created;
  if (auto written = write_content(writer, bytes, sealer); !written) {
    return refuse(written.error());
  }
  bytes.release(/*wipe=*/false);

  const std::string mime_type = mime_type_for_name(file_name);
  const std::string created_at = now_string();

  const std::string stored_path = path_text(stored_file);
  std::int64_t file_id = 0;
  // Without a row the stored file would be unreachable: when the connection cannot be had, it
  // goes like after a failed insert.
  Status inserted = place.database([&](sqlite3* db) -> Status {
    auto inserted_rows =
        execute(db, kInsertItemFileSql,
                {item_id, std::string_view(stored_path), std::string_view(sanitized),
                 std::string_view(mime_type), file_size, std::int64_t{seal ? 1 : 0},
                 std::string_view(created_at)});
    if (!inserted_rows) return fail(inserted_rows.error());
    file_id = sqlite3_last_insert_rowid(db);
    return {};
  });
  if (auto kept = remove_file_on_insert_error(inserted, stored_file); !kept) {
    return fail(kept.error());
  }
  ItemFile file;
  file.id = file_id;
  file.item_id = item_id;
  file.file_name = sanitized;
  file.mime_type = mime_type;
  file.file_size = file_size;
  file.is_encrypted = seal;
  return file;
}

Result<std::vector<ItemFile>> list_files(sqlite3* db, std::int64_t item_id) {
  return query_all(db, kListItemFilesSql, {item_id}, map_item_file_row);
}

Status delete_file(sqlite3* db, std::int64_t file_id) {
  // A row that is missing or has no readable path simply leaves nothing to remove.
  auto stored_path = query_row(db, kItemFileStoredPathSql, {file_id},
                               [](sqlite3_stmt* stmt) { return column_text(stmt, 0); });
  auto deleted = execute(db, kDeleteItemFileSql, {file_id});
  if (!deleted) return fail(deleted.error());
  if (stored_path) platform::remove_file_quietly(*stored_path);
  return {};
}

Result<std::vector<std::string>> collect_item_stored_paths(sqlite3* db, std::int64_t item_id) {
  return query_all(db, kItemStoredPathsSql, {item_id},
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
