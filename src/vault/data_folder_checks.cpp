#include "vault/data_folder_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/attachment_tree.h"
#include "platform/data_folder_lock.h"
#include "platform/entry_owner.h"
#include "vault/key_file.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUserKeyFileName = "user.key";
constexpr const char* kDatabaseName = "zandell.db";
constexpr const char* kDatabaseCompanions[] = {"-journal", "-wal", "-shm"};

enum class Kind { kFolder, kFile };

// Opened without following a link, so the mode changed is the one of the program's own entry:
// a link (to a file or folder elsewhere) and a file with a second hard link (which shares its
// mode with a name outside) are left as they are, and so is anything of another user's.
void make_private(const fs::path& path, Kind kind, mode_t wanted) {
  const int flags =
      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (kind == Kind::kFolder ? O_DIRECTORY : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return;
  struct stat st {};
  const bool ours_to_change =
      ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
      (kind == Kind::kFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && st.st_nlink == 1);
  // Changed only when others could get in; a change the file system refuses (a FAT stick
  // shows fixed modes) is no reason not to start.
  if (ours_to_change && (st.st_mode & 077) != 0) ::fchmod(fd, wanted);
  ::close(fd);
}

void tighten(int fd, const struct stat& st, mode_t wanted) {
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, wanted);
}

// Attachment folders and stored files may hold plaintext; the user's own are made private
// again. One of another user is left as it is: it is not ours to change, and refusing to start
// over one attachment would lock the user out of all the others. Behind a linked "files" the
// folders are the user's own place: only the stored files in them are tightened.
void make_attachments_private(const fs::path& files_dir) {
  const bool own_folders = platform::is_real_folder(files_dir);
  platform::walk_attachment_tree(
      files_dir,
      [&](const platform::ItemFolderVisit& folder) {
        if (own_folders) tighten(folder.folder_fd, folder.st, 0700);
      },
      [](const platform::StoredFileVisit& file) {
        if (file.st.st_uid != ::geteuid() || (file.st.st_mode & 077) == 0) return;
        const int fd = ::openat(file.folder_fd, std::string(file.name).c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) tighten(fd, st, 0600);
        ::close(fd);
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
