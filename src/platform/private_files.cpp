#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_sync.h"

namespace zk::platform {
namespace {

// Large writes and reads go in pieces the kernel takes in one call (it caps single transfers
// just under 2 GiB anyway).
constexpr std::size_t kChunk = std::size_t{1} << 30;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  int close() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

FileError error_from(int code) { return FileError{code, os_error_text(code)}; }

}  // namespace

std::expected<PrivateFileWriter, FileError> PrivateFileWriter::create(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(error_from(errno));
  return PrivateFileWriter(path, fd);
}

PrivateFileWriter::PrivateFileWriter(PrivateFileWriter&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

PrivateFileWriter::~PrivateFileWriter() { abandon(); }

void PrivateFileWriter::abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

std::expected<void, FileError> PrivateFileWriter::fail_with(int code) {
  abandon();
  return std::unexpected(error_from(code));
}

std::expected<void, FileError> PrivateFileWriter::write(std::span<const ByteView> pieces) {
  if (fd_ < 0) return std::unexpected(error_from(EBADF));
  std::vector<struct iovec> left;
  for (ByteView piece : pieces) {
    // Pieces above the kernel's single-transfer cap go as several entries.
    for (std::size_t at = 0; at < piece.size(); at += kChunk) {
      left.push_back(
          {const_cast<std::uint8_t*>(piece.data()) + at, std::min(kChunk, piece.size() - at)});
    }
  }
  std::size_t next = 0;
  while (next < left.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(left.size() - next, IOV_MAX));
    ssize_t n = ::writev(fd_, left.data() + next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_with(errno);
    }
    // A short write leaves the rest of the current entry and everything after it.
    auto written = static_cast<std::size_t>(n);
    while (next < left.size() && written >= left[next].iov_len) {
      written -= left[next].iov_len;
      ++next;
    }
    if (written > 0) {
      left[next].iov_base = static_cast<std::uint8_t*>(left[next].iov_base) + written;
      left[next].iov_len -= written;
    }
  }
  return {};
}

void PrivateFileWriter::start_writeback() {
  // A hint: where the file system cannot, finish() still does all of it.
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::expected<void, FileError> PrivateFileWriter::make_written_durable() {
  if (fd_ < 0) return std::unexpected(error_from(EBADF));
  // A failure here is reported here: the system tells each error only once.
  if (::fdatasync(fd_) != 0) return fail_with(errno);
  return {};
}

std::expected<void, FileError> PrivateFileWriter::finish(bool durable) {
  if (fd_ < 0) return std::unexpected(error_from(EBADF));
  if (durable && ::fsync(fd_) != 0) return fail_with(errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    const int code = errno;
    ::unlink(path_.c_str());
    return std::unexpected(error_from(code));
  }
  if (durable) {
    // The new name itself must survive a crash too, or a row could point at nothing.
    (void)sync_folder(path_.parent_path());
  }
  return {};
}

std::expected<void, FileError> create_private_file(const std::filesystem::path& path,
                                                   ByteView bytes, bool durable) {
  const ByteView pieces[] = {bytes};
  return create_private_file(path, pieces, durable);
}

std::expected<void, FileError> create_private_file(const std::filesystem::path& path,
                                                   std::span<const ByteView> pieces, bool durable) {
  auto file = PrivateFileWriter::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(pieces); !written) return written;
  return file->finish(durable);
}

Result<int> open_regular_file(const std::filesystem::path& path, Links links) {
  struct stat named {};
  const int looked =
      links == Links::kFollow ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named);
  if (looked != 0) return fail(os_error_text(errno));
  if (S_ISDIR(named.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(named.st_mode)) return fail(kNotRegularFileText);
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) return fail(os_error_text(errno));
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(opened.st_mode) || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
    return fail(kNotRegularFileText);
  }
  return fd.release();
}

Result<Bytes> read_whole_file(const std::filesystem::path& path, const WholeFileRead& read) {
  auto opened = open_regular_file(path, read.links);
  if (!opened) return fail(std::move(opened.error()));
  Fd fd(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  if (size > read.max_size) return fail(read.too_large_text);
  // The size is a hint: the file may change while it is read, so read until end of file. One
  // spare byte lets the end show without a second allocation.
  Bytes bytes(size + 1);
  std::size_t filled = 0;
  auto refuse = [&](std::string text) -> Result<Bytes> {
    secure_wipe(bytes.data(), bytes.size());
    return fail(std::move(text));
  };
  for (;;) {
    if (filled > read.max_size) return refuse(read.too_large_text);
    if (filled == bytes.size()) {
      Bytes larger(bytes.size() * 2);
      std::copy(bytes.begin(), bytes.end(), larger.begin());
      secure_wipe(bytes.data(), bytes.size());
      bytes = std::move(larger);
    }
    // Never more than one byte past the limit, which is enough to see it passed.
    const std::size_t room =
        std::min({bytes.size() - filled, kChunk,
                  read.max_size == SIZE_MAX ? SIZE_MAX : read.max_size + 1 - filled});
    ssize_t n = ::read(fd.get(), bytes.data() + filled, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return refuse(os_error_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

void remove_file_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace zk::platform
