// The floor the attachment benchmarks print beside adding a file: the least sealing and storing
// it can cost on this machine, so a figure's ratio to it says how far above that the figure is.
// Like every floor it reuses its buffers (fresh ones cost page faults that are not the work) and
// is timed as the best of several runs (bench/median_time.h); it leaves out the fsync, which
// moves with whatever else the disk is doing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <span>

#include "common/bytes.h"
#include "vault/sealed_blob.h"

namespace zk::bench {

// Each call seals `data` in place with AES-256-GCM under `key` and writes nonce, ciphertext and
// tag over the file at `path` (made by the first), into the page cache.
class SealAndWriteFloor {
 public:
  SealAndWriteFloor(ByteView key, std::span<std::uint8_t> data, const std::filesystem::path& path)
      : key_(key), data_(data), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) {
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
  int fd_;
};

}  // namespace zk::bench
