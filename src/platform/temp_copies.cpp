#include "platform/temp_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "platform/folders.h"
#include "platform/private_files.h"

namespace zk::platform {
namespace {

constexpr std::string_view kFallbackExtension = "bin";
constexpr std::size_t kUniqueHexLength = 32;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The name of a copy this program made: "kz_", 32 lower-case hex digits, "." and the rest.
// Anything else in the folder belongs to someone else and is never touched.
bool is_temp_copy_name(std::string_view name) {
  if (!name.starts_with(kTempCopyPrefix)) return false;
  name.remove_prefix(kTempCopyPrefix.size());
  if (name.size() < kUniqueHexLength + 1) return false;
  for (std::size_t i = 0; i < kUniqueHexLength; ++i) {
    if (!is_lower_hex(name[i])) return false;
  }
  return name[kUniqueHexLength] == '.';
}

// The last path component as a path library reads it: empty pieces and "." are skipped, so
// "a/b.txt/" and "a/b.txt/." both end in "b.txt".
std::string_view last_component(std::string_view name) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view piece = name.substr(start, end - start);
    if (!piece.empty() && piece != ".") last = piece;
    start = end + 1;
  }
  return last;
}

}  // namespace

std::string temp_copy_extension(std::string_view file_name) {
  std::string_view component = last_component(file_name);
  if (component.empty() || component == "..") return std::string(kFallbackExtension);
  std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(kFallbackExtension);
  std::string_view extension = component.substr(dot + 1);
  // A NUL would silently cut the file name short at the system call.
  if (extension.find('\0') != std::string_view::npos) return std::string(kFallbackExtension);
  return std::string(extension);
}

Result<std::filesystem::path> write_temp_copy(std::string_view unique_hex,
                                              std::string_view extension, ByteView plaintext) {
  auto dir = private_temp_dir();
  if (!dir) return fail(dir.error());
  std::string name(kTempCopyPrefix);
  name.append(unique_hex).append(".").append(extension);
  std::filesystem::path path = *dir / name;
  // Memory-backed and short-lived: no need to force it to a disk.
  auto written = create_private_file(path, plaintext, /*durable=*/false);
  if (!written) return fail(written.error().text);
  return path;
}

void remove_stale_temp_copies(std::chrono::seconds age) {
  auto dir = private_temp_dir();
  if (!dir) return;
  int dir_fd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return;
  const uid_t me = ::getuid();
  // Only a folder of the user's own is swept.
  struct stat folder {};
  if (::fstat(dir_fd, &folder) != 0 || folder.st_uid != me) {
    ::close(dir_fd);
    return;
  }
  DIR* listing = ::fdopendir(dir_fd);
  if (listing == nullptr) {
    ::close(dir_fd);
    return;
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Collect first: unlinking while readdir walks the folder may skip entries.
  std::vector<std::string> stale;
  while (struct dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (!is_temp_copy_name(name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    if (now.tv_sec - st.st_mtim.tv_sec > age.count()) stale.emplace_back(name);
  }
  for (const auto& name : stale) ::unlinkat(dir_fd, name.c_str(), 0);
  ::closedir(listing);
}

}  // namespace zk::platform
