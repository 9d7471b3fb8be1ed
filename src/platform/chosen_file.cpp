#include "platform/chosen_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/os_error.h"
#include "platform/atomic_file.h"
#include "platform/private_files.h"

namespace zk::platform {
namespace {

// As many symbolic links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

Status write_all(int fd, ByteView content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    content = content.subspan(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  return {};
}

// Where a write to `path` lands: a symbolic link (or a chain of them) is followed to the file it
// names, which need not exist yet.
Result<std::filesystem::path> write_target(std::filesystem::path path) {
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      return fail(os_error_text(errno));
    }
    if (!S_ISLNK(info.st_mode)) {
      // Only a file can be replaced; a FIFO or a device would take the content elsewhere.
      if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
      if (!S_ISREG(info.st_mode)) return fail(kNotRegularFileText);
      return path;
    }
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
    if (ec) return fail(os_error_text(ec.value()));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return fail(os_error_text(ELOOP));
}

// The target itself, truncated and written, for where no temporary can be made beside it.
Status write_in_place(const std::filesystem::path& path, ByteView content) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  Status written = {};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    written = fail(os_error_text(errno));
  } else if (!S_ISREG(info.st_mode)) {
    written = fail(kNotRegularFileText);
  }
  if (written && ::fchmod(fd, 0600) != 0) written = fail(os_error_text(errno));
  if (written) written = write_all(fd, content);
  if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
  return written;
}

}  // namespace

Status write_chosen_file(const std::filesystem::path& chosen, ByteView content,
                         const std::optional<std::filesystem::path>& notes_dir) {
  auto target = write_target(chosen);
  if (!target) return fail(std::move(target.error()));
  const std::filesystem::path& path = *target;

  if (notes_dir) {
    // The temporary keeps the mode it is created with (a stick of fixed modes refuses any
    // change), and the user's folder is not synced.
    auto placed = write_atomically(path, content,
                                   {.placement = Placement::kReplace,
                                    .mode = std::nullopt,
                                    .notes_dir = *notes_dir,
                                    .temp_prefix = path.filename().string() + ".",
                                    .shred_on_failure = true,
                                    .sync_folder = false});
    if (placed) return {};
    if (placed.error().step != WriteStep::kCreate) return fail(std::move(placed.error().text));
  }
  return write_in_place(path, content);
}

}  // namespace zk::platform
