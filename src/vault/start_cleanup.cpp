#include "vault/start_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>

#include "platform/attachment_tree.h"
#include "platform/leftover_files.h"
#include "vault/key_file.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOtherOwnerText = "拒绝使用其他用户的文件: ";
constexpr const char* kUserKeyFileName = "user.key";
constexpr const char* kDatabaseName = "zandell.db";
constexpr const char* kDatabaseCompanions[] = {"-journal", "-wal", "-shm"};

enum class Kind { kFolder, kFile };

// Opened without following a link, so the mode changed is the one of the program's own entry:
// a link (to a file or folder elsewhere) and a file with a second hard link (which shares its
// mode with a name outside) are left as they are.
Status make_private(const fs::path& path, Kind kind, mode_t wanted) {
  const int flags =
      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (kind == Kind::kFolder ? O_DIRECTORY : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return {};
  struct stat st {};
  Status result;
  const bool ours_to_change =
      ::fstat(fd, &st) == 0 &&
      (kind == Kind::kFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && st.st_nlink == 1);
  if (ours_to_change) {
    if (st.st_uid != ::geteuid()) {
      result = fail(kOtherOwnerText + path.string());
    } else if ((st.st_mode & 077) != 0) {
      // Changed only when others could get in; a change the file system refuses (a FAT stick
      // shows fixed modes) is no reason not to start.
      ::fchmod(fd, wanted);
    }
  }
  ::close(fd);
  return result;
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

// Earlier versions kept one note of this fixed name holding only the target of a recovery save,
// and removed whatever looked like a temporary of that target. What it names is never acted on:
// the note itself goes when it is the user's own file.
constexpr const char* kOlderRecoveryNoteName = ".recovery-save.pending";

void drop_older_recovery_note(const fs::path& data_dir) {
  const fs::path note = data_dir / kOlderRecoveryNoteName;
  const int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      st.st_nlink == 1) {
    ::unlink(note.c_str());
  }
  ::close(fd);
}

}  // namespace

void remove_crash_leftovers(const fs::path& data_dir, const fs::path& config_dir) {
  drop_older_recovery_note(data_dir);
  const auto ours = [](const platform::NoteRead& note) {
    // Every temporary the program notes has a random name of its own; a note naming anything
    // else was not written by it.
    return platform::has_random_suffix(fs::path(note.file).filename().native())
               ? platform::NoteVerdict::kRemoveFile
               : platform::NoteVerdict::kKeepFile;
  };
  platform::settle_leftover_notes(data_dir, ours);
  if (config_dir.is_absolute()) platform::settle_leftover_notes(config_dir, ours);
}

Status make_data_folder_private(const fs::path& data_dir) {
  return make_private(data_dir, Kind::kFolder, 0700);
}

Status make_private_again(const fs::path& data_dir, const fs::path& files_dir,
                          const fs::path& config_dir) {
  const std::tuple<fs::path, Kind, mode_t> entries[] = {
      {files_dir, Kind::kFolder, 0700},
      {data_dir / kKeyFileName, Kind::kFile, 0600},
      {data_dir / kDatabaseName, Kind::kFile, 0600},
      {config_dir, Kind::kFolder, 0700},
      {config_dir / kUserKeyFileName, Kind::kFile, 0600},
  };
  for (const auto& [path, kind, mode] : entries) {
    // Without a home there is no user-key folder to look at.
    if (path.is_relative()) continue;
    if (auto ok = make_private(path, kind, mode); !ok) return ok;
  }
  for (const char* suffix : kDatabaseCompanions) {
    fs::path companion = data_dir / kDatabaseName;
    companion += suffix;
    if (auto ok = make_private(companion, Kind::kFile, 0600); !ok) return ok;
  }
  make_attachments_private(files_dir);
  return {};
}

}  // namespace zk
