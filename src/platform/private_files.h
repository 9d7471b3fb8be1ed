// Files only the current user may read: created exclusively (never through an existing name or
// symbolic link) with mode 0600, in folders made by platform/private_folder.h. Used for stored
// attachments and for plaintext copies. Errors carry the system's text and its errno, so a
// caller can tell a name already taken from other failures. Also the one way the program opens
// and reads a file whole, which no file can hold up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/os_error.h"
#include "common/result.h"

namespace zk::platform {

struct FileError {
  int code = 0;  // errno
  std::string text;
};

// Creates `path` (which must not exist) with mode 0600 and writes `bytes` whole; with `durable`
// the data reaches the disk before it returns. On any failure the partial file is removed.
std::expected<void, FileError> create_private_file(const std::filesystem::path& path,
                                                   ByteView bytes, bool durable);
// The same with the content in pieces, written in order with gathered writes (a sealed
// attachment is nonce, ciphertext and tag in three buffers).
std::expected<void, FileError> create_private_file(const std::filesystem::path& path,
                                                   std::span<const ByteView> pieces, bool durable);

// A file created as create_private_file does, written in as many steps as the content takes to
// come. Until finish() succeeds the file is not whole: dropping the writer, or any failure,
// removes it.
class PrivateFileWriter {
 public:
  static std::expected<PrivateFileWriter, FileError> create(const std::filesystem::path& path);
  PrivateFileWriter(PrivateFileWriter&& other) noexcept;
  PrivateFileWriter& operator=(PrivateFileWriter&&) = delete;
  ~PrivateFileWriter();

  // Appends the pieces, in order, with gathered writes.
  std::expected<void, FileError> write(std::span<const ByteView> pieces);
  // Asks the system to start writing what has been written so far to the disk, without
  // waiting, so that a durable finish has less left to wait for.
  void start_writeback();
  // Makes what has been written so far durable now (its data, and what the system needs to
  // find it), for a writer that would otherwise wait idle: a durable finish then has only what
  // came since left to wait for.
  std::expected<void, FileError> make_written_durable();
  // Ends the file; with `durable` its data and its name reach the disk before it returns.
  std::expected<void, FileError> finish(bool durable);

 private:
  PrivateFileWriter(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void abandon();
  std::expected<void, FileError> fail_with(int code);

  std::filesystem::path path_;
  int fd_ = -1;
};

// A named file that is something else (a FIFO, a device, a socket, or a link where links are
// refused).
inline constexpr const char* kNotRegularFileText = "不是普通文件";

// Whether a symbolic link at the name itself is followed to the file it names. Files the program
// made never are links, so for those one is refused.
enum class Links { kFollow, kRefuse };

// Opens a file for reading without ever waiting: anything but a regular file is refused with
// kNotRegularFileText (a FIFO would wait for a writer, a device may never end). The kind is looked
// at before opening, as opening a device can act on it, and again on the opened file, in case the
// name was swapped in between. A folder fails with EISDIR's text. The caller owns the descriptor.
Result<int> open_regular_file(const std::filesystem::path& path, Links links);

// What a whole-file read accepts: a file larger than `max_size` (when it is opened, or as it
// grows while it is read) fails with `too_large_text` before it can tie up memory.
struct WholeFileRead {
  std::size_t max_size = SIZE_MAX;
  const char* too_large_text = "";
  Links links = Links::kFollow;
};

// Reads the whole of a regular file, opened as open_regular_file does. Buffers outgrown on the
// way are wiped, so a caller that wipes the result leaves no copy of the content behind.
Result<Bytes> read_whole_file(const std::filesystem::path& path, const WholeFileRead& read = {});

// Unlinks one file, ignoring every failure (already gone, no access, not a file).
void remove_file_quietly(const std::filesystem::path& path);

}  // namespace zk::platform
