#include "vault/start_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/leftover_files.h"
#include "vault/key_file.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOtherOwnerText = "拒绝使用其他用户的文件: ";
constexpr const char* kUserKeyFileName = "user.key";
constexpr const char* kDatabaseName = "zandell.db";
constexpr const char* kDatabaseCompanions[] = {"-journal", "-wal", "-shm"};

// The temporary-name prefix that the atomic writes give a file (see write_file_atomically).
std::string temporary_prefix(std::string_view file_name) {
  return "." + std::string(file_name) + ".";
}

Status make_private(const fs::path& path, mode_t wanted) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (st.st_uid != ::geteuid()) return fail(kOtherOwnerText + path.string());
  // Changed only when others could get in; a chmod the file system refuses (a FAT stick shows
  // fixed modes) is no reason not to start.
  if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), wanted);
  return {};
}

// Attachment folders and stored files may hold plaintext; the user's own are made private
// again. One of another user is left as it is: it is not ours to change, and refusing to start
// over one attachment would lock the user out of all the others.
void make_attachments_private(const fs::path& files_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(files_dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (st.st_uid != ::geteuid()) continue;
    if ((st.st_mode & 077) != 0) ::chmod(it->path().c_str(), 0700);
    std::error_code inner;
    for (fs::directory_iterator file(it->path(), inner), last; !inner && file != last;
         file.increment(inner)) {
      if (::lstat(file->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::chmod(file->path().c_str(), 0600);
    }
  }
}

}  // namespace

void remove_crash_leftovers(const fs::path& data_dir, const fs::path& config_dir) {
  platform::remove_leftover_temporaries(data_dir, temporary_prefix(kKeyFileName));
  if (config_dir.is_absolute()) {
    platform::remove_leftover_temporaries(config_dir, temporary_prefix(kUserKeyFileName));
  }
  platform::remove_files_starting_with(data_dir, kImportCopyPrefix);
  platform::remove_pending_temporaries(data_dir / kRecoverySaveNoteName);
}

Status make_private_again(const fs::path& data_dir, const fs::path& files_dir,
                          const fs::path& config_dir) {
  const std::pair<fs::path, mode_t> entries[] = {
      {data_dir, 0700},
      {files_dir, 0700},
      {data_dir / kKeyFileName, 0600},
      {data_dir / kDatabaseName, 0600},
      {config_dir, 0700},
      {config_dir / kUserKeyFileName, 0600},
  };
  for (const auto& [path, mode] : entries) {
    // Without a home there is no user-key folder to look at.
    if (path.is_relative()) continue;
    if (auto ok = make_private(path, mode); !ok) return ok;
  }
  for (const char* suffix : kDatabaseCompanions) {
    fs::path companion = data_dir / kDatabaseName;
    companion += suffix;
    if (auto ok = make_private(companion, 0600); !ok) return ok;
  }
  make_attachments_private(files_dir);
  return {};
}

}  // namespace zk
