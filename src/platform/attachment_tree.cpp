/*
 * Recognises the names the program gives item folders and stored files, and walks the "files"
 * folder visiting only those. Entries below "files" itself are opened without following links.
 * Each item folder is held open while its callbacks run and is closed after its files.
 */
#include "platform/attachment_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/folder_names.h"

namespace zk::platform {
namespace {

constexpr std::size_t kStoredPrefixDigits = 12;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// For example, "42" parses to 42 and prints back as "42", so it passes; "042" also parses to 42
// but prints as "42", so it fails.
bool is_item_folder_name(std::string_view name) {
  // Exactly what std::to_string writes for a positive 64-bit id: "01", "007", "-1" or "+1" are
  // somebody else's folders.
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
  return error == std::errc() && end == name.data() + name.size() && id > 0 &&
         std::to_string(id) == name;
}

bool is_stored_file_name(std::string_view name) {
  // The size must exceed 12 so that index 12 exists. "0123456789ab_a.jpg" passes;
  // "0123456789AB_a.jpg" fails on the upper case.
  if (name.size() <= kStoredPrefixDigits || name[kStoredPrefixDigits] != '_') return false;
  for (std::size_t i = 0; i < kStoredPrefixDigits; ++i) {
    if (!is_lower_hex(name[i])) return false;
  }
  return true;
}

bool is_real_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void walk_attachment_tree(const std::filesystem::path& files_dir,
                          const std::function<void(const ItemFolderVisit&)>& on_folder,
                          const std::function<void(const StoredFileVisit&)>& on_file) {
  // "files" itself is followed when it is a link: that is where the attachments are.
  const int files_fd = ::open(files_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (files_fd < 0) return;
  for (const std::string& folder : list_names(files_fd)) {
    if (!is_item_folder_name(folder)) continue;
    // O_NOFOLLOW makes the open fail on a link, so a linked item folder is skipped.
    const int folder_fd =
        ::openat(files_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0) continue;
    struct stat folder_st {};
    if (::fstat(folder_fd, &folder_st) == 0) {
      if (on_folder) on_folder(ItemFolderVisit{folder_fd, folder, folder_st});
      for (const std::string& name : list_names(folder_fd)) {
        if (!is_stored_file_name(name)) continue;
        struct stat st {};
        if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A link count above one means the file also has a name elsewhere, so it is left alone.
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) continue;
        if (on_file) on_file(StoredFileVisit{folder_fd, folder, name, st});
      }
    }
    ::close(folder_fd);
  }
  ::close(files_fd);
}

}  // namespace zk::platform
