/*
 * Opens a regular file for reading, records its size once at open, and reads it in sequential
 * chunks through the one descriptor it owns.
 */
#include "platform/file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/os_error.h"

namespace zk::platform {

Result<FileReader> FileReader::open(const std::filesystem::path& path, Links links) {
  auto opened = open_regular_file(path, links);
  if (!opened) return fail(std::move(opened.error()));
  FileReader file(*opened, 0);
  struct stat info {};
  if (::fstat(file.fd_, &info) != 0) return fail(os_error_text(errno));
  // A negative st_size is clamped to zero before the cast to an unsigned size.
  file.size_ = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  return file;
}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> FileReader::read_some(std::span<std::uint8_t> into) const {
  std::size_t filled = 0;
  // Loops until the span is full or the file ends, so a count below the span's size means the file
  // is exhausted.
  while (filled < into.size()) {
    const ssize_t n = ::read(fd_, into.data() + filled, into.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace zk::platform
