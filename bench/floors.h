// The floor the attachment benchmarks print beside adding a file: the least sealing and storing
// it can cost on this machine, so a figure's ratio to it says how far above that the figure is.
// Like every floor it reuses its buffers (fresh ones cost page faults that are not the work) and
// is timed as the best of several runs (bench/median_time.h). It comes in two forms: into the
// page cache alone, and durable (fdatasync after the write, as adding a file syncs it), which
// moves with whatever else the disk is doing and so is printed beside the first, not instead.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <span>

#include "common/bytes.h"
#include "vault/sealing.h"

namespace zk::bench {

// Each call seals `data` in place with AES-256-GCM under `key` and writes nonce, ciphertext and
// tag over the file at `path` (made by the first), into the page cache, and with
// `Durability::kSynced` on to the disk.
enum class Durability { kPageCache, kSynced };

class SealAndWriteFloor {
 public:
  SealAndWriteFloor(ByteView key, std::span<std::uint8_t> data, const std::filesystem::path& path,
                    Durability durability = Durability::kPageCache)
      : key_(key),
        data_(data),
        durability_(durability),
        fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) std::abort();
  }
  SealAndWriteFloor(const SealAndWriteFloor&) = delete;
  SealAndWriteFloor& operator=(const SealAndWriteFloor&) = delete;
  ~SealAndWriteFloor() { ::close(fd_); }

  void operator()() {
    auto frame = seal_in_place(key_, data_);
    if (!frame) std::abort();
    write_at(frame->nonce, 0);
    write_at(data_, kSealedNonceSize);
    write_at(frame->tag, static_cast<off_t>(kSealedNonceSize + data_.size()));
    if (durability_ == Durability::kSynced && ::fdatasync(fd_) != 0) std::abort();
  }

 private:
  void write_at(ByteView bytes, off_t at) {
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), at);
      if (n <= 0) std::abort();
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      at += n;
    }
  }

  ByteView key_;
  std::span<std::uint8_t> data_;
  Durability durability_;
  int fd_;
};

}  // namespace zk::bench
