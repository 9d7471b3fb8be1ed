#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/os_error.h"
#include "platform/folders.h"
#include "platform/leftover_files.h"
#include "platform/os_random.h"
#include "platform/user_key_store.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kUserKeySize = 32;
constexpr const char* kUserKeyFileName = "user.key";

std::string os_error(const char* what, int code) {
  return std::string(what) + ": " + os_error_text(code);
}

// The key is exactly 32 raw bytes in a regular file of ours; anything else is damage, and is
// reported rather than replaced, since replacing it would lose every blob made under it.
Result<SecretBytes> read_key(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error("stat user key", errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || st.st_size != kUserKeySize) {
    return fail("user key file is damaged");
  }
  SecretBytes key(kUserKeySize);
  std::size_t done = 0;
  while (done < kUserKeySize) {
    ssize_t got = ::read(fd, key.data() + done, kUserKeySize - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fail("user key file is damaged");
    done += static_cast<std::size_t>(got);
  }
  return key;
}

Result<SecretBytes> open_existing(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(os_error("open user key", errno));
  auto key = read_key(fd);
  ::close(fd);
  return key;
}

// Writes a complete key under a temporary name and links it into place: link() fails when the
// name exists, so of two racing first starts exactly one key wins and both use it, and no
// reader ever sees a partly written key. The temporary is noted first, so a start after a crash
// in between shreds exactly it.
Result<SecretBytes> create_key(const fs::path& dir, const fs::path& path) {
  SecretBytes key(kUserKeySize);
  if (auto filled = fill_os_random({key.data(), key.size()}); !filled) return fail(filled.error());
  auto noted = create_noted_file(dir, dir, ".user.key.", LeftoverKind::kSecret);
  if (!noted) return fail(os_error("create user key", noted.error().code));
  const std::string temp = noted->path.string();
  const int fd = noted->fd;
  bool written = ::fchmod(fd, 0600) == 0 &&
                 ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                 ::fsync(fd) == 0;
  int code = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return fail(os_error("write user key", code));
  }
  int linked = ::link(temp.c_str(), path.c_str());
  code = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (code == EEXIST) return open_existing(path);
    return fail(os_error("store user key", code));
  }
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return key;
}

}  // namespace

Result<SecretBytes> file_user_key(bool create) {
  const fs::path dir = user_config_dir();
  if (dir.is_relative()) return fail("no configuration folder (neither XDG_CONFIG_HOME nor HOME)");
  const fs::path path = dir / kUserKeyFileName;

  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    auto key = read_key(fd);
    ::close(fd);
    return key;
  }
  if (errno != ENOENT || !create) return fail(os_error("open user key", errno));

  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(os_error("create configuration folder", errno));
  }
  return create_key(dir, path);
}

}  // namespace zk::platform
