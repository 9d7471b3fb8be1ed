#include "vault/data_folder_checks.h"

#include <sys/types.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/attachment_tree.h"
#include "platform/data_folder_lock.h"
#include "platform/entry_owner.h"
#include "platform/private_modes.h"
#include "vault/key_file.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUserKeyFileName = "user.key";
constexpr const char* kDatabaseName = "zandell.db";
constexpr const char* kDatabaseCompanions[] = {"-journal", "-wal", "-shm"};

using Kind = platform::EntryKind;
using platform::make_private;

// Attachment folders and stored files may hold plaintext; the user's own are made private
// again. One of another user is left as it is: it is not ours to change, and refusing to start
// over one attachment would lock the user out of all the others. Behind a linked "files" the
// folders are the user's own place: only the stored files in them are tightened.
void make_attachments_private(const fs::path& files_dir) {
  const bool own_folders = platform::is_real_folder(files_dir);
  platform::walk_attachment_tree(
      files_dir,
      [&](const platform::ItemFolderVisit& folder) {
        if (own_folders) platform::make_open_private(folder.folder_fd, folder.st, 0700);
      },
      [](const platform::StoredFileVisit& file) {
        platform::make_private_at(file.folder_fd, file.name, file.st, 0600);
      });
}

fs::path database_companion(const fs::path& data_dir, const char* suffix) {
  fs::path companion = data_dir / kDatabaseName;
  companion += suffix;
  return companion;
}

}  // namespace

Status check_data_folder_is_own(const fs::path& data_dir) {
  return platform::check_entry_is_own(data_dir);
}

Status check_entries_are_own(const fs::path& data_dir, const fs::path& files_dir,
                             const fs::path& config_dir) {
  std::vector<fs::path> entries = {
      data_dir / kDatabaseName,
      data_dir / kKeyFileName,
      data_dir / std::string(platform::kDataFolderLockName),
      files_dir,
      config_dir,
      config_dir / kUserKeyFileName,
  };
  for (const char* suffix : kDatabaseCompanions) {
    entries.push_back(database_companion(data_dir, suffix));
  }
  for (const auto& path : entries) {
    // Without a home there is no user-key folder to look at.
    if (path.is_relative()) continue;
    if (auto own = platform::check_entry_is_own(path); !own) return own;
  }
  return {};
}

void make_data_folder_private(const fs::path& data_dir) {
  make_private(data_dir, Kind::kFolder, 0700);
}

void make_private_again(const fs::path& data_dir, const fs::path& files_dir,
                        const fs::path& config_dir) {
  const std::tuple<fs::path, Kind, mode_t> entries[] = {
      {files_dir, Kind::kFolder, 0700},
      {data_dir / kKeyFileName, Kind::kFile, 0600},
      {data_dir / kDatabaseName, Kind::kFile, 0600},
      {config_dir, Kind::kFolder, 0700},
      {config_dir / kUserKeyFileName, Kind::kFile, 0600},
  };
  for (const auto& [path, kind, mode] : entries) {
    if (path.is_relative()) continue;
    make_private(path, kind, mode);
  }
  for (const char* suffix : kDatabaseCompanions) {
    make_private(database_companion(data_dir, suffix), Kind::kFile, 0600);
  }
  make_attachments_private(files_dir);
}

}  // namespace zk
