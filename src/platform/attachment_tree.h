// The part of the "files" folder that the program itself makes, and the only part that its
// start-up and unlock upkeep may change: item folders named exactly as std::to_string writes a
// positive item id (no sign, no leading zero) that are real folders (never links), and inside them
// regular files with a single link whose names have the stored form (12 lower-case hexadecimal
// digits and "_"). Everything else there (a user's own folders behind a linked "files", a hard link
// to a file elsewhere, a symbolic link) is left exactly as it is. "files" itself may be a link:
// attachments are stored through it as usual.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace zk::platform {

bool is_item_folder_name(std::string_view name);
bool is_stored_file_name(std::string_view name);

// Whether `files_dir` is a real folder, not a link to one elsewhere.
bool is_real_folder(const std::filesystem::path& path);

struct ItemFolderVisit {
  int folder_fd;          // the item folder, opened without following a link
  std::string_view name;  // its name, the item id in decimal
  const struct stat& st;  // the folder's own status
};

struct StoredFileVisit {
  int folder_fd;            // the item folder the file is in
  std::string_view folder;  // the item folder's name
  std::string_view name;    // the file's name
  const struct stat& st;    // the file's own status (not a link's target)
};

// Calls `on_folder` for each item folder and `on_file` for each stored file in it, in no
// particular order. The file callback may remove the file it is given (a folder is listed
// whole before any callback runs). A folder that cannot be opened is skipped.
void walk_attachment_tree(const std::filesystem::path& files_dir,
                          const std::function<void(const ItemFolderVisit&)>& on_folder,
                          const std::function<void(const StoredFileVisit&)>& on_file);

}  // namespace zk::platform
