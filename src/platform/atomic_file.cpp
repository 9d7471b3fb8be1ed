/*
 * Writes a whole file through a temporary beside it. The temporary is created and noted, given its
 * mode, filled, flushed and closed. It is then renamed over the target, or linked to a name that
 * must be new. Any failure before placement drops the temporary, shredding or unlinking it as the
 * options say, and reports the step with errno and its text. The two wrappers below fix the
 * options and fold the error into plain text.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "platform/file_sync.h"
#include "platform/leftover_files.h"

namespace zk::platform {
namespace {

std::unexpected<AtomicWriteError> failed(WriteStep step, int code) {
  return std::unexpected(AtomicWriteError{step, code, os_error_text(code)});
}

bool write_all(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::expected<bool, AtomicWriteError> write_atomically(const std::filesystem::path& path,
                                                       ByteView bytes, const AtomicWrite& how) {
  std::filesystem::path dir = path.parent_path();
  // A bare name such as "vault.key" has an empty parent, and "." keeps the temporary in the
  // current folder, on the same file system as the target, so rename and link can work.
  if (dir.empty()) dir = ".";
  // For "/data/vault.key" the default prefix is ".vault.key.".
  const std::string prefix =
      how.temp_prefix.empty() ? "." + path.filename().string() + "." : how.temp_prefix;
  auto noted = create_noted_file(how.notes_dir.empty() ? dir : how.notes_dir, dir, prefix,
                                 LeftoverKind::kSecret);
  if (!noted) {
    return std::unexpected(
        AtomicWriteError{WriteStep::kCreate, noted.error().code, std::move(noted.error().text)});
  }
  const std::string temp = noted->path.string();
  const int fd = noted->fd;

  auto drop_temporary = [&] {
    if (how.shred_on_failure) {
      shred_file(temp);
    } else {
      ::unlink(temp.c_str());
    }
  };
  // Only for failures while the descriptor is still open.
  auto abandon = [&](WriteStep step, int code) {
    ::close(fd);
    drop_temporary();
    return failed(step, code);
  };
  if (how.mode && ::fchmod(fd, *how.mode) != 0) return abandon(WriteStep::kWrite, errno);
  if (!write_all(fd, bytes)) return abandon(WriteStep::kWrite, errno);
  // The data must be on disk before the rename makes it the file; otherwise a crash could
  // leave an empty file under the real name.
  if (::fsync(fd) != 0) return abandon(WriteStep::kWrite, errno);
  // The descriptor is gone after close even when close fails, so abandon, which would close it
  // again, is not used here.
  if (::close(fd) != 0) {
    const int code = errno;
    drop_temporary();
    return failed(WriteStep::kWrite, code);
  }
  if (how.placement == Placement::kCreateOnly) {
    const int linked = ::link(temp.c_str(), path.c_str());
    // errno is read before the unlink below can change it. The temporary goes either way, since on
    // success the target name now holds the data.
    const int code = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
      if (code == EEXIST) return false;
      return failed(WriteStep::kPlace, code);
    }
  } else if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    drop_temporary();
    return failed(WriteStep::kPlace, code);
  }
  if (how.sync_folder) (void)platform::sync_folder(dir);
  return true;
}

Status write_file_atomically(const std::filesystem::path& path, ByteView bytes, mode_t mode) {
  auto placed = write_atomically(path, bytes, {.placement = Placement::kReplace, .mode = mode});
  if (!placed) return fail(std::move(placed.error().text));
  return {};
}

Result<bool> write_new_file_exclusively(const std::filesystem::path& path, ByteView bytes,
                                        mode_t mode) {
  auto placed = write_atomically(path, bytes, {.placement = Placement::kCreateOnly, .mode = mode});
  if (!placed) return fail(std::move(placed.error().text));
  return *placed;
}

}  // namespace zk::platform
