#include "vault/sealed_file.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/huge_pages.h"
#include "common/os_error.h"
#include "platform/private_files.h"
#include "vault/sealing.h"

namespace zk {
namespace {

constexpr std::size_t kReadPiece = std::size_t{3} << 20;

}  // namespace

Result<StoredFile> StoredFile::open(const std::filesystem::path& path) {
  // The program made the file, never as a link: a link or anything but a regular file in its
  // place could hold the reader (and every command behind it) forever.
  auto opened = platform::FileReader::open(path, platform::Links::kRefuse);
  if (!opened) return fail(std::move(opened.error()));
  return StoredFile(std::move(*opened));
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
    auto got = file.file().read_some({content.data_.get() + filled, asked});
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
