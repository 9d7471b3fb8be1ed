#include "vault/sealed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "common/huge_pages.h"
#include "common/os_error.h"
#include "platform/private_files.h"
#include "vault/sealing.h"

namespace zk {
namespace {

constexpr std::size_t kReadPiece = std::size_t{3} << 20;

// Fills `into` from the file as far as it goes; the count is short only at the end of the file.
Result<std::size_t> read_some(int fd, std::uint8_t* into, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::read(fd, into + filled, size - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace

Result<StoredFile> StoredFile::open(const std::filesystem::path& path) {
  // The program made the file, never as a link: a link or anything but a regular file in its
  // place could hold the reader (and every command behind it) forever.
  auto opened = platform::open_regular_file(path, platform::Links::kRefuse);
  if (!opened) return fail(std::move(opened.error()));
  StoredFile file(*opened, 0);
  struct stat info {};
  if (::fstat(file.fd_, &info) != 0) return fail(os_error_text(errno));
  file.size_ = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  return file;
}

StoredFile::StoredFile(StoredFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

StoredFile::~StoredFile() {
  if (fd_ >= 0) ::close(fd_);
}

FileContent::~FileContent() {
  if (data_) secure_wipe(data_.get(), capacity_);
}

// Room for `capacity` bytes, keeping what was read: left unfilled (every byte is read into
// before it is used) and asked for in huge pages.
void FileContent::take_room(std::size_t capacity) {
  std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[capacity]);
  prefer_huge_pages(room.get(), capacity);
  if (data_) {
    std::copy_n(data_.get(), capacity_, room.get());
    secure_wipe(data_.get(), capacity_);
  }
  data_ = std::move(room);
  capacity_ = capacity;
}

// Without a key the content is plain.
Result<FileContent> read_stored_file(const StoredFile& file, const ByteView* key) {
  FileContent content;
  // One spare byte lets the end show without growing.
  content.take_room(file.size() + 1);
  std::size_t filled = 0;
  std::size_t opened = kSealedNonceSize;  // a sealed file's bytes opened so far
  std::optional<SealedOpener> opener;
  for (;;) {
    if (filled == content.capacity_) content.take_room(content.capacity_ * 2);
    const std::size_t asked = std::min(kReadPiece, content.capacity_ - filled);
    auto got = read_some(file.fd(), content.data_.get() + filled, asked);
    if (!got) return fail(got.error());
    filled += *got;
    if (key != nullptr) {
      std::uint8_t* const data = content.data_.get();
      if (!opener && filled >= kSealedNonceSize) {
        auto started = SealedOpener::start(
            *key, std::span<const std::uint8_t, kSealedNonceSize>(data, kSealedNonceSize));
        if (!started) return fail(started.error());
        opener.emplace(std::move(*started));
      }
      // The last 16 bytes read so far may be the tag: they wait until more has come.
      if (opener && filled >= opened + kSealedTagSize) {
        const std::size_t upto = filled - kSealedTagSize;
        if (!opener->decrypt({data + opened, upto - opened})) return fail(kSealedOpenFailedText);
        opened = upto;
      }
    }
    if (*got < asked) break;
  }
  content.size_ = filled;
  if (key == nullptr) return content;
  if (filled < kSealedOverhead) return fail(kSealedTooShortText);
  if (auto checked = opener->finish(std::span<const std::uint8_t, kSealedTagSize>(
          content.data_.get() + filled - kSealedTagSize, kSealedTagSize));
      !checked) {
    return fail(checked.error());
  }
  content.start_ = kSealedNonceSize;
  content.size_ = filled - kSealedOverhead;
  return content;
}

Result<FileContent> read_plain_file(const StoredFile& file) {
  return read_stored_file(file, nullptr);
}

Result<FileContent> open_sealed_file(const StoredFile& file, ByteView key) {
  return read_stored_file(file, &key);
}

}  // namespace zk
