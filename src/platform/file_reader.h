// A regular file opened for reading, as platform/private_files.h's open_regular_file opens one
// (never waiting on a FIFO or a device), closed when dropped. Used for stored attachments, which
// are read in pieces as they are decrypted. Errors are the system's texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"
#include "platform/private_files.h"

namespace zk::platform {

class FileReader {
 public:
  static Result<FileReader> open(const std::filesystem::path& path, Links links);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  ~FileReader();

  // The size it had when it was opened: a hint, as it may change while it is read.
  std::size_t size() const { return size_; }
  // Fills `into` from the file as far as it goes; the count is short only at the end of the file.
  Result<std::size_t> read_some(std::span<std::uint8_t> into) const;

 private:
  FileReader(int fd, std::size_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::size_t size_;
};

}  // namespace zk::platform
