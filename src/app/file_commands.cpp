#include "app/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "common/base64.h"
#include "common/huge_pages.h"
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
      return fail(platform::os_error_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

// Appends plaintext to a Base64 text in pieces: whole three-byte groups are encoded at once,
// the one or two bytes left over wait for the next piece.
class Base64Appender {
 public:
  explicit Base64Appender(std::string& out) : out_(out) {}
  ~Base64Appender() { secure_wipe(held_, sizeof held_); }
  void add(std::span<const std::uint8_t> bytes) {
    while (held_size_ > 0 && held_size_ < 3 && !bytes.empty()) {
      held_[held_size_++] = bytes.front();
      bytes = bytes.subspan(1);
    }
    if (held_size_ == 3) {
      base64_encode_append({held_, 3}, out_);
      held_size_ = 0;
    }
    const std::size_t whole = bytes.size() / 3 * 3;
    base64_encode_append(bytes.first(whole), out_);
    for (std::uint8_t byte : bytes.subspan(whole)) held_[held_size_++] = byte;
  }
  void finish() {
    base64_encode_append({held_, held_size_}, out_);
    held_size_ = 0;
  }

 private:
  std::string& out_;
  std::uint8_t held_[3] = {};
  std::size_t held_size_ = 0;
};

// Pieces of this size are read, decrypted and encoded in turn; a multiple of three.
constexpr std::size_t kPiece = std::size_t{3} << 20;

// Appends the Base64 text of the stored file's plaintext to `out`, reading the file in pieces,
// so the plaintext never exists whole: a sealed file is decrypted piece by piece and its tag
// checked at the end, and when the check fails what was appended is wiped and taken back. The
// data key is taken only after the file was opened, as the database lock is already free.
Status append_plaintext_base64(AppState& state, const FileRow& row, std::string& out,
                               std::size_t reserve_extra) {
  OpenFile file{::open(row.stored_path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail(platform::os_error_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(platform::os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(platform::os_error_text(EISDIR));
  // The size is a hint for the reply's buffer: the end of the file is where reading stops.
  auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  if (row.is_encrypted) size = size >= kSealedOverhead ? size - kSealedOverhead : 0;
  out.reserve(out.size() + (size + 2) / 3 * 4 + reserve_extra);
  prefer_huge_pages(out.data() + out.size(), out.capacity() - out.size());

  const std::size_t start = out.size();
  Base64Appender base64(out);
  Bytes piece(kPiece + kSealedTagSize);
  struct Wipe {
    Bytes& bytes;
    ~Wipe() { secure_wipe(bytes.data(), bytes.size()); }
  } wipe_piece{piece};

  if (!row.is_encrypted) {
    for (;;) {
      auto got = read_some(file.fd, piece.data(), kPiece);
      if (!got) return fail(got.error());
      base64.add({piece.data(), *got});
      if (*got < kPiece) break;
    }
    base64.finish();
    return {};
  }

  auto dek = current_dek(state);
  if (!dek) return fail(dek.error());
  std::array<std::uint8_t, kSealedNonceSize> nonce{};
  auto got = read_some(file.fd, nonce.data(), nonce.size());
  if (!got) return fail(got.error());
  if (*got < nonce.size()) return fail(kSealedTooShortText);
  auto opener = SealedOpener::start(*dek, nonce);
  if (!opener) return fail(opener.error());
  auto take_back = [&](std::string error) -> Status {
    secure_wipe(out.data() + start, out.size() - start);
    out.resize(start);
    return fail(std::move(error));
  };
  // The last 16 bytes read may be the tag, so they wait at the front of the next piece.
  std::size_t held = 0;
  for (;;) {
    got = read_some(file.fd, piece.data() + held, piece.size() - held);
    if (!got) return take_back(got.error());
    held += *got;
    const bool at_end = held < piece.size();
    if (held < kSealedTagSize) return take_back(kSealedTooShortText);
    const std::size_t cipher = held - kSealedTagSize;
    if (!opener->decrypt({piece.data(), cipher})) return take_back(kSealedOpenFailedText);
    base64.add({piece.data(), cipher});
    std::memmove(piece.data(), piece.data() + cipher, kSealedTagSize);
    held = kSealedTagSize;
    if (at_end) break;
  }
  if (auto checked = opener->finish(
          std::span<const std::uint8_t, kSealedTagSize>(piece.data(), kSealedTagSize));
      !checked) {
    return take_back(checked.error());
  }
  base64.finish();
  return {};
}

}  // namespace

Result<std::string> read_file_base64(AppState& state, std::int64_t file_id) {
  auto row = query_file_row(state, kReadRowSql, file_id, /*second_required=*/false);
  if (!row) return fail(row.error());

  std::string url;
  url.append(kDataUrlHead).append(row->second).append(kDataUrlBase64);
  // Room for the few bytes the reply and the bridge put around the URL (two quotes, one status
  // byte), so the text is never copied into a larger buffer.
  constexpr std::size_t kReplyFraming = 3;
  if (auto appended = append_plaintext_base64(state, *row, url, kReplyFraming); !appended) {
    return fail(appended.error());
  }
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
