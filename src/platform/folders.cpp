#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/os_error.h"
#include "config/identity.h"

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
  fs::path dir = base / (std::string(config::kIdentifier) + "-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  // The temporary folder is shared: accept the folder only when it is ours, not a link, and
  // closed to everyone else, so no other user can read or swap the plaintext placed in it.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return fail("temporary folder " + dir.string() + " is not private to this user");
  }
  return dir;
}

}  // namespace zk::platform
