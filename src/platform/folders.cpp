#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/os_error.h"
#include "config/identity.h"
#include "platform/atomic_file.h"
#include "platform/private_files.h"
#include "platform/private_folder.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

// The base-directory rules ignore a variable that is unset, empty or not an absolute path.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> account_home_dir() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  // Fall back to the password database, as GLib does for a session started without HOME.
  return account_home_dir();
}

std::optional<fs::path> base_dir(const char* variable, const char* home_relative) {
  if (auto dir = absolute_env(variable)) return dir;
  if (auto home = home_dir()) return *home / home_relative;
  return std::nullopt;
}

fs::path app_path(const fs::path& base) { return base / std::string(config::kIdentifier); }

constexpr const char* kNoTempFolderText = "无法创建私有临时目录: ";
// Under the state folder: the private temporary folder of ours when the usual name was taken.
constexpr const char* kTempFolderRecord = "temp-folder";
constexpr std::size_t kRecordMost = 4096;

// A folder itself (not a link to one) that the current user owns and no one else may enter.
bool is_own_private_folder(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

std::optional<fs::path> read_record(const fs::path& record) {
  const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(kRecordMost, '\0');
  struct stat st {};
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
    got = ::read(fd, text.data(), text.size());
  }
  ::close(fd);
  if (got <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  if (text.find('\0') != std::string::npos || text.empty() || text[0] != '/') return std::nullopt;
  return fs::path(text);
}

// Replaced whole: a crash leaves the old record or the new one.
Status write_record(const fs::path& record, const std::string& folder) {
  if (auto made = create_private_folder(record.parent_path(), Parents::kPrivate); !made) {
    return made;
  }
  auto written = write_atomically(record, as_bytes(folder), {.placement = Placement::kReplace});
  if (!written) return fail(std::move(written.error().text));
  return {};
}

}  // namespace

Result<fs::path> app_data_dir() {
  auto base = base_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return fail("unknown path");
  return app_path(*base);
}

std::optional<fs::path> account_app_data_dir() {
  auto home = account_home_dir();
  if (!home) return std::nullopt;
  return app_path(*home / ".local/share");
}

// Without a home folder these paths are relative; users of them refuse relative paths.
fs::path user_config_dir() {
  return app_path(base_dir("XDG_CONFIG_HOME", ".config").value_or(fs::path()));
}

fs::path state_dir() {
  return app_path(base_dir("XDG_STATE_HOME", ".local/state").value_or(fs::path()));
}

fs::path cache_dir() { return app_path(base_dir("XDG_CACHE_HOME", ".cache").value_or(fs::path())); }

Result<fs::path> private_temp_dir() {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const std::string name = std::string(config::kIdentifier) + "-" + std::to_string(::getuid());
  // The usual name, when the folder under it is ours. The temporary folder is shared: anyone
  // may have taken the name first, and what they made is left as it is.
  const fs::path usual = base / name;
  if (create_private_folder(usual, Parents::kUsual) && is_own_private_folder(usual)) return usual;
  // Else a folder of our own under a fresh, unguessable name, recorded so that later calls and
  // later runs (which sweep the copies left in it) find it again.
  const fs::path record = state_dir() / kTempFolderRecord;
  if (record.is_relative()) return fail(kNoTempFolderText + os_error_text(ENOENT));
  if (auto recorded = read_record(record)) {
    const std::string recorded_name = recorded->filename().string();
    if (recorded->parent_path() == usual.parent_path() && recorded_name.starts_with(name + ".") &&
        recorded_name.size() == name.size() + 7 && is_own_private_folder(*recorded)) {
      return *recorded;
    }
  }
  std::string made = (base / (name + ".XXXXXX")).string();
  if (::mkdtemp(made.data()) == nullptr) return fail(kNoTempFolderText + os_error_text(errno));
  if (auto written = write_record(record, made); !written) {
    ::rmdir(made.c_str());
    return fail(kNoTempFolderText + written.error());
  }
  return fs::path(made);
}

}  // namespace zk::platform
