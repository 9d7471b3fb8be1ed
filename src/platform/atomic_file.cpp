#include "vault/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/leftover_files.h"

namespace zk {
namespace {

enum class Placement { kReplace, kCreateOnly };

void sync_folder(const std::filesystem::path& dir) {
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

// Writes a complete, flushed file under a temporary name and puts it in place: rename()
// replaces an existing file, link() refuses to. Returns false when link() found the name taken.
// The temporary's random name is noted in the folder first, so a start after a crash in between
// removes exactly it; the note goes when this returns.
Result<bool> place_file(const std::filesystem::path& path, ByteView bytes, mode_t mode,
                        Placement placement) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  auto noted = platform::create_noted_file(dir, dir, "." + path.filename().string() + ".",
                                           platform::LeftoverKind::kSecret);
  if (!noted) return fail(noted.error().text);
  const std::string temp = noted->path.string();
  const int fd = noted->fd;

  auto abandon = [&](int code) -> Result<bool> {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(os_error_text(code));
  };
  if (::fchmod(fd, mode) != 0) return abandon(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  // The data must be on disk before the rename makes it the file; otherwise a crash could
  // leave an empty file under the real name.
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(code));
  }
  if (placement == Placement::kCreateOnly) {
    int linked = ::link(temp.c_str(), path.c_str());
    int code = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
      if (code == EEXIST) return false;
      return fail(os_error_text(code));
    }
  } else if (::rename(temp.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(code));
  }
  // Make the new name durable. The new file is already in place, so a failure here is not
  // reported: the caller must not believe the old content is still current.
  sync_folder(dir);
  return true;
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, ByteView bytes, mode_t mode) {
  auto placed = place_file(path, bytes, mode, Placement::kReplace);
  if (!placed) return fail(placed.error());
  return {};
}

Result<bool> write_new_file_exclusively(const std::filesystem::path& path, ByteView bytes,
                                        mode_t mode) {
  return place_file(path, bytes, mode, Placement::kCreateOnly);
}

}  // namespace zk
