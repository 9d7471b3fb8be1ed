// Stored attachment files read whole into memory of their own, which is wiped when it goes. A
// sealed file (a sealed blob, see sealed_blob.h) is opened on the way: each piece is decrypted
// right after it is read, while it is still in the cache, and the tag is checked at the end,
// before anyone sees any of it. Errors are the file system's texts and the sealed blob's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/file_reader.h"

namespace zk {

// A file opened for reading, closed when dropped, with the size it had when it was opened (a
// hint: it may change while it is read, so reading goes on to its end).
class StoredFile {
 public:
  // A folder fails with EISDIR's text; a link, a FIFO or a device with "不是普通文件".
  static Result<StoredFile> open(const std::filesystem::path& path);

  std::size_t size() const { return file_.size(); }
  const platform::FileReader& file() const { return file_; }

 private:
  explicit StoredFile(platform::FileReader file) : file_(std::move(file)) {}
  platform::FileReader file_;
};

// A file's content (the plaintext, for a sealed one), wiped when dropped.
class FileContent {
 public:
  FileContent() = default;
  FileContent(FileContent&&) noexcept = default;
  FileContent& operator=(FileContent&&) = delete;
  ~FileContent();
  std::span<const std::uint8_t> bytes() const { return {data_.get() + start_, size_}; }

 private:
  friend Result<FileContent> read_stored_file(const StoredFile& file, const ByteView* key);
  void take_room(std::size_t capacity);

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

// The rest of a plain file.
Result<FileContent> read_plain_file(const StoredFile& file);

// The plaintext of the rest of a sealed file, under `key`: "密文数据不完整" when it is shorter
// than a blob can be, "解密失败，密钥可能不正确" when it does not open.
Result<FileContent> open_sealed_file(const StoredFile& file, ByteView key);

}  // namespace zk
