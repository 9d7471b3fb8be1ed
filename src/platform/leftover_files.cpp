#include "platform/leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/private_files.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRandomSuffixLength = 6;

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomSuffixLength || !name.starts_with(prefix)) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     is_letter_or_digit);
}

template <class Match>
void shred_matching(const fs::path& dir, Match match) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  // Collect first: unlinking while readdir walks the folder may skip entries.
  std::vector<fs::path> found;
  while (struct dirent* entry = ::readdir(listing)) {
    if (match(std::string_view(entry->d_name))) found.push_back(dir / entry->d_name);
  }
  ::closedir(listing);
  for (const auto& path : found) shred_file(path);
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

}  // namespace

void shred_file(const fs::path& path) { shred_file_at(AT_FDCWD, path.c_str()); }

void shred_file_at(int dir_fd, const char* name) {
  // O_NONBLOCK: a FIFO planted under such a name must not hang the start.
  const int fd = ::openat(dir_fd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A file of ours that we may not write to (mode 0400) is still ours to remove.
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid()) {
      ::unlinkat(dir_fd, name, 0);
    }
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    if (st.st_nlink == 1) zero_fill(fd, st.st_size);
    ::unlinkat(dir_fd, name, 0);
  }
  ::close(fd);
}

void remove_leftover_temporaries(const fs::path& dir, std::string_view prefix) {
  shred_matching(dir, [&](std::string_view name) { return is_temporary_name(name, prefix); });
}

void remove_files_starting_with(const fs::path& dir, std::string_view prefix) {
  shred_matching(dir, [&](std::string_view name) { return name.starts_with(prefix); });
}

Status note_pending_temporary(const fs::path& note, const fs::path& target) {
  // The note itself is written whole under a name of its own first, so a start never reads
  // half a path.
  fs::path tmp = note;
  tmp += ".new";
  ::unlink(tmp.c_str());
  auto written = create_private_file(tmp, as_bytes(target.native()), /*durable=*/true);
  if (!written) return fail(written.error().text);
  if (::rename(tmp.c_str(), note.c_str()) != 0) {
    const int code = errno;
    ::unlink(tmp.c_str());
    return fail(os_error_text(code));
  }
  return {};
}

void clear_pending_temporary(const fs::path& note) { ::unlink(note.c_str()); }

void remove_pending_temporaries(const fs::path& note) {
  fs::path unfinished = note;
  unfinished += ".new";
  ::unlink(unfinished.c_str());
  auto text = read_whole_file(note);
  if (!text) return;
  const fs::path target(std::string(text->begin(), text->end()));
  if (target.is_absolute() && target.has_filename()) {
    remove_leftover_temporaries(target.parent_path(), target.filename().native() + ".");
  }
  clear_pending_temporary(note);
}

}  // namespace zk::platform
