#include "app/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "common/base64.h"
#include "common/huge_pages.h"
#include "common/json_string.h"
#include "common/os_error.h"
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

// An open file descriptor that closes itself.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Fills `into` from the file as far as it goes; the count is short only at the end of the file.
Result<std::size_t> read_some(int fd, std::uint8_t* into, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::read(fd, into + filled, size - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

// A stored file's content, read whole into a buffer of its own that is wiped when it goes. For a
// sealed file (nonce | ciphertext | tag) that is the plaintext: each piece is opened right after it
// is read, while it is still in the cache, and the tag is checked at the end, before anyone sees
// any of it.
class FileContent {
 public:
  FileContent() = default;
  FileContent(FileContent&&) noexcept = default;
  FileContent& operator=(FileContent&&) = delete;
  ~FileContent() {
    if (data_) secure_wipe(data_.get(), capacity_);
  }
  std::span<const std::uint8_t> bytes() const { return {data_.get() + start_, size_}; }

  // Reads the rest of the file. The size from fstat is a hint: the file may change while it is
  // read, so reading goes on to its end.
  static Result<FileContent> read(int fd, std::size_t hint, const SecretBytes* key) {
    FileContent content;
    // One spare byte lets the end show without growing.
    content.take_room(hint + 1);
    std::size_t filled = 0;
    std::size_t opened = kSealedNonceSize;  // a sealed file's bytes opened so far
    std::optional<SealedOpener> opener;
    for (;;) {
      if (filled == content.capacity_) content.take_room(content.capacity_ * 2);
      const std::size_t asked = std::min(kReadPiece, content.capacity_ - filled);
      auto got = read_some(fd, content.data_.get() + filled, asked);
      if (!got) return fail(got.error());
      filled += *got;
      if (key != nullptr) {
        std::uint8_t* const data = content.data_.get();
        if (!opener && filled >= kSealedNonceSize) {
          auto started = SealedOpener::start(
              *key, std::span<const std::uint8_t, kSealedNonceSize>(data, kSealedNonceSize));
          if (!started) return fail(started.error());
          opener.emplace(std::move(*started));
        }
        // The last 16 bytes read so far may be the tag: they wait until more has come.
        if (opener && filled >= opened + kSealedTagSize) {
          const std::size_t upto = filled - kSealedTagSize;
          if (!opener->decrypt({data + opened, upto - opened})) return fail(kSealedOpenFailedText);
          opened = upto;
        }
      }
      if (*got < asked) break;
    }
    content.size_ = filled;
    if (key == nullptr) return content;
    if (filled < kSealedOverhead) return fail(kSealedTooShortText);
    if (auto checked = opener->finish(std::span<const std::uint8_t, kSealedTagSize>(
            content.data_.get() + filled - kSealedTagSize, kSealedTagSize));
        !checked) {
      return fail(checked.error());
    }
    content.start_ = kSealedNonceSize;
    content.size_ = filled - kSealedOverhead;
    return content;
  }

 private:
  static constexpr std::size_t kReadPiece = std::size_t{3} << 20;

  // Room for `capacity` bytes, keeping what was read: left unfilled (every byte is read into
  // before it is used) and asked for in huge pages.
  void take_room(std::size_t capacity) {
    std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[capacity]);
    prefer_huge_pages(room.get(), capacity);
    if (data_) {
      std::copy_n(data_.get(), capacity_, room.get());
      secure_wipe(data_.get(), capacity_);
    }
    data_ = std::move(room);
    capacity_ = capacity;
  }

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

// Plaintext is encoded and handed on in pieces of this size (whole three-byte groups, 1 MiB of
// Base64 text), so a reader can take the start while the rest is encoded.
constexpr std::size_t kEncodePiece = std::size_t{3} << 18;

}  // namespace

// The file is read and, when sealed, opened (its tag checked) before the first byte of the text
// is written: a reader never sees content that might not be the file's own. The plaintext is
// wiped once encoded. The data key is taken only after the file was opened, as the database
// lock is already free.
Status write_data_url(AppState& state, std::int64_t file_id, DataUrlForm form, GrowingText& out) {
  auto row = query_file_row(state, kReadRowSql, file_id, /*second_required=*/false);
  if (!row) return fail(row.error());
  OpenFile file{::open(row->stored_path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  std::optional<SecretBytes> dek;
  if (row->is_encrypted) {
    auto taken = current_dek(state);
    if (!taken) return fail(taken.error());
    dek = std::move(*taken);
  }
  auto content = FileContent::read(
      file.fd, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), dek ? &*dek : nullptr);
  if (!content) return fail(content.error());
  const std::span<const std::uint8_t> plain = content->bytes();

  std::string head;
  head.append(kDataUrlHead).append(row->second).append(kDataUrlBase64);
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
