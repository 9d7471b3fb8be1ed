#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/os_error.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/os_random.h"
#include "platform/private_folder.h"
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

// Writes a complete key under a temporary name and links it into place (platform/atomic_file.h):
// of two racing first starts exactly one key wins and both use it, and no reader ever sees a
// partly written key.
Result<SecretBytes> create_key(const fs::path& path) {
  SecretBytes key(kUserKeySize);
  if (auto filled = fill_os_random({key.data(), key.size()}); !filled) return fail(filled.error());
  auto placed = write_atomically(path, {key.data(), key.size()},
                                 {.placement = Placement::kCreateOnly, .mode = 0600});
  if (!placed) {
    static constexpr const char* kStepTexts[] = {"create user key", "write user key",
                                                 "store user key"};
    return fail(os_error(kStepTexts[static_cast<int>(placed.error().step)], placed.error().code));
  }
  if (!*placed) return open_existing(path);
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

  if (auto made = create_private_folder(dir, Parents::kUsual); !made) {
    return fail("create configuration folder: " + made.error());
  }
  return create_key(path);
}

}  // namespace zk::platform
