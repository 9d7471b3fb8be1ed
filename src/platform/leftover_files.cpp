#include "platform/leftover_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/hex.h"
#include "common/os_error.h"
#include "platform/folder_names.h"
#include "platform/os_random.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRandomDigits = 16;
constexpr std::string_view kNotePrefix = ".pending-";
constexpr std::string_view kNoteHeader = "zandell-leftover 1\n";
constexpr std::string_view kSecretLine = "secret\n";
constexpr std::string_view kDatabaseLine = "database\n";
// A note holds a header, a kind and one path; anything longer is not one of ours.
constexpr off_t kMaxNoteSize = 64 + PATH_MAX;
constexpr const char* kDatabaseCompanions[] = {"-journal", "-wal", "-shm"};
// Names taken by another file are drawn again; eight misses in a row mean something else is wrong.
constexpr int kNameAttempts = 8;

FileError error_from(int code) { return FileError{code, os_error_text(code)}; }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_note_name(std::string_view name) {
  return name.size() == kNotePrefix.size() + kRandomDigits && name.starts_with(kNotePrefix) &&
         has_random_suffix(name);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

void zero_fill(int fd, off_t size) {
  static const char zeros[65536] = {};
  off_t offset = 0;
  while (offset < size) {
    const auto chunk =
        static_cast<std::size_t>(std::min<off_t>(size - offset, static_cast<off_t>(sizeof zeros)));
    const ssize_t wrote = ::pwrite(fd, zeros, chunk, offset);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    offset += wrote;
  }
  ::fdatasync(fd);
}

bool is_own_single_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Unlinks `name` only while it is still the file `st` describes, so a name swapped in between
// the check and the removal stays.
void unlink_if_same(int dir_fd, const char* name, const struct stat& st) {
  struct stat now {};
  if (::fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
      now.st_ino == st.st_ino) {
    ::unlinkat(dir_fd, name, 0);
  }
}

// Removes `name` in `dir_fd` when it is the user's own single-link regular file, zero-filled
// first when it may hold a secret. O_NONBLOCK: a FIFO under the name must not hang anyone.
void remove_leftover_at(int dir_fd, const char* name, bool shred) {
  const Fd fd(
      ::openat(dir_fd, name,
               (shred ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !is_own_single_file(st)) return;
  if (shred) zero_fill(fd.get(), st.st_size);
  unlink_if_same(dir_fd, name, st);
}

std::string note_text(const fs::path& file, LeftoverKind kind) {
  std::string text(kNoteHeader);
  text += kind == LeftoverKind::kSecret ? kSecretLine : kDatabaseLine;
  text += file.native();
  text += '\n';
  return text;
}

struct ParsedNote {
  LeftoverKind kind;
  std::string file;
};

// Exactly the three lines note_text writes; a note cut short lacks its last line break.
std::optional<ParsedNote> parse_note(std::string_view text) {
  if (!text.starts_with(kNoteHeader)) return std::nullopt;
  text.remove_prefix(kNoteHeader.size());
  ParsedNote note{};
  if (text.starts_with(kSecretLine)) {
    note.kind = LeftoverKind::kSecret;
    text.remove_prefix(kSecretLine.size());
  } else if (text.starts_with(kDatabaseLine)) {
    note.kind = LeftoverKind::kDatabase;
    text.remove_prefix(kDatabaseLine.size());
  } else {
    return std::nullopt;
  }
  if (text.size() < 2 || !text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  if (text.find('\n') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const fs::path path{std::string(text)};
  const bool bare = text.find('/') == std::string_view::npos;
  if (!bare && !path.is_absolute()) return std::nullopt;
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  note.file = std::string(text);
  return note;
}

// Reads a note opened as the user's own single-link regular file of a note's size.
std::optional<ParsedNote> read_note(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0 || !is_own_single_file(st) || st.st_size > kMaxNoteSize) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(kMaxNoteSize) + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return parse_note(text);
}

void remove_noted_file(int notes_dir_fd, const ParsedNote& note) {
  const fs::path path(note.file);
  const bool bare = !path.is_absolute();
  std::optional<Fd> other_dir;
  int dir_fd = notes_dir_fd;
  if (!bare) {
    other_dir.emplace(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!*other_dir) return;
    dir_fd = other_dir->get();
  }
  const std::string name = path.filename().native();
  remove_leftover_at(dir_fd, name.c_str(), note.kind == LeftoverKind::kSecret);
  if (note.kind == LeftoverKind::kDatabase) {
    for (const char* suffix : kDatabaseCompanions) {
      remove_leftover_at(dir_fd, (name + suffix).c_str(), /*shred=*/false);
    }
  }
}

// Gives the complete note its name: written into an unnamed file that is linked in once synced,
// or, where the file system has no unnamed files, written under its final name (a note cut short
// there fails to parse and acts on nothing).
std::expected<void, FileError> write_note(int dir_fd, const std::string& name,
                                          std::string_view text) {
  int fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(error_from(errno));
  }
  const Fd owned(fd);
  auto abandon = [&](int code) -> std::expected<void, FileError> {
    if (!unnamed) ::unlinkat(dir_fd, name.c_str(), 0);
    return std::unexpected(error_from(code));
  };
  if (!write_all(fd, text)) return abandon(errno == 0 ? EIO : errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return std::unexpected(error_from(errno));
    }
  }
  // The note's name goes to disk before the file it names is made. Some file systems refuse to
  // sync a folder; that is no reason to refuse the write.
  ::fsync(dir_fd);
  return {};
}

}  // namespace

std::string random_name(std::string_view prefix) {
  std::array<std::uint8_t, kRandomDigits / 2> bytes{};
  // Should the system's generator fail, the name repeats and the exclusive create refuses it
  // after a few tries: nothing is ever overwritten.
  (void)fill_os_random(bytes);
  return std::string(prefix) + to_hex(bytes);
}

bool has_random_suffix(std::string_view name) {
  return name.size() > kRandomDigits &&
         std::all_of(name.end() - kRandomDigits, name.end(), is_lower_hex);
}

std::expected<LeftoverNote, FileError> LeftoverNote::record(const fs::path& notes_dir,
                                                            const fs::path& file,
                                                            LeftoverKind kind) {
  const std::string text = note_text(file, kind);
  if (parse_note(text) == std::nullopt) return std::unexpected(error_from(EINVAL));
  const Fd dir(::open(notes_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(error_from(errno));
  for (int attempt = 1;; ++attempt) {
    const std::string name = random_name(kNotePrefix);
    auto written = write_note(dir.get(), name, text);
    if (written) return LeftoverNote(notes_dir / name);
    if (written.error().code != EEXIST || attempt == kNameAttempts) {
      return std::unexpected(written.error());
    }
  }
}

LeftoverNote::LeftoverNote(LeftoverNote&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

LeftoverNote& LeftoverNote::operator=(LeftoverNote&& other) noexcept {
  if (this != &other) {
    clear();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

LeftoverNote::~LeftoverNote() { clear(); }

void LeftoverNote::clear() {
  // Not synced: a note that outlives a crash names a file that is gone or has its row, and then
  // removes nothing.
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

std::expected<NotedFile, FileError> create_noted_file(const fs::path& notes_dir,
                                                      const fs::path& folder,
                                                      std::string_view prefix, LeftoverKind kind) {
  const bool same_folder = folder == notes_dir;
  // A note elsewhere names the file by its absolute path, which a later start in another working
  // folder still finds.
  std::error_code ec;
  const fs::path where = same_folder ? folder : fs::absolute(folder, ec);
  if (ec) return std::unexpected(error_from(ec.value()));
  for (int attempt = 1;; ++attempt) {
    const std::string name = random_name(prefix);
    const fs::path path = where / name;
    auto note = LeftoverNote::record(notes_dir, same_folder ? fs::path(name) : path, kind);
    if (!note) return std::unexpected(note.error());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return NotedFile{std::move(*note), path, fd};
    if (errno != EEXIST || attempt == kNameAttempts) return std::unexpected(error_from(errno));
  }
}

void settle_leftover_notes(int notes_dir_fd,
                           const std::function<NoteVerdict(const NoteRead&)>& decide) {
  for (const std::string& name : list_names(notes_dir_fd)) {
    if (!is_note_name(name)) continue;
    const Fd fd(::openat(notes_dir_fd, name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) continue;
    struct stat st {};
    const auto note = read_note(fd.get(), st);
    if (!note) continue;
    const NoteVerdict verdict = decide(NoteRead{note->kind, note->file, st});
    if (verdict == NoteVerdict::kLater) continue;
    if (verdict == NoteVerdict::kRemoveFile) remove_noted_file(notes_dir_fd, *note);
    unlink_if_same(notes_dir_fd, name.c_str(), st);
  }
}

void settle_leftover_notes(const fs::path& notes_dir,
                           const std::function<NoteVerdict(const NoteRead&)>& decide) {
  const Fd dir(::open(notes_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) settle_leftover_notes(dir.get(), decide);
}

void shred_file(const fs::path& path) {
  remove_leftover_at(AT_FDCWD, path.c_str(), /*shred=*/true);
}

void remove_own_file(const fs::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && is_own_single_file(st)) ::unlink(path.c_str());
}

}  // namespace zk::platform
