// A byte array that a command may start on before all of it has come. The window's bridge
// writes its pieces, in any order, on the main thread, while the command takes what has come
// from the start on its own thread: adding a large attachment seals and writes it as it
// arrives instead of after. Whatever held plaintext is wiped unless the reader lets it go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace zk {

class ArrivingBytes {
 public:
  // How long a reader waits for the next piece before it gives up. The page sends its pieces
  // back to back, so a few seconds without one means the sender has gone silent, and every
  // command queued behind this one waits as long.
  static constexpr std::chrono::seconds kStallLimit{5};
  // What a reader gets when the pieces stop coming.
  static constexpr const char* kStalledText = "the bytes of the call stopped coming";

  // All of it at once.
  explicit ArrivingBytes(Bytes whole);
  // Room for `length` bytes, none of them come yet; the memory is taken as pieces fill it.
  // Fails for a length the program cannot hold.
  static Result<std::shared_ptr<ArrivingBytes>> expect(std::uint64_t length);

  ArrivingBytes(const ArrivingBytes&) = delete;
  ArrivingBytes& operator=(const ArrivingBytes&) = delete;
  ~ArrivingBytes();

  std::size_t size() const { return size_; }

  // The writer's side, one thread. Where a piece starting at `offset` goes: at most `most`
  // bytes, fewer where the array ends. Only the writer touches a room until it has arrived.
  Result<std::span<std::uint8_t>> room(std::uint64_t offset, std::size_t most);
  // The first `count` bytes of the room at `offset` hold their piece. An empty piece, or one
  // that overlaps a piece already come, is an error.
  Status arrived(std::uint64_t offset, std::size_t count);
  // No more will come: a reader waiting, or coming later, gets `why`.
  void abandon(std::string why);
  bool complete() const;

  // The reader's side, one thread. Waits until the byte at `from` has come, then gives every
  // byte from there up to the first that has not; empty at the end. Errors with the text the
  // pieces were abandoned with, or kStalledText when none came for kStallLimit.
  Result<std::span<std::uint8_t>> next(std::size_t from);
  // Waits for all of it.
  Result<std::span<std::uint8_t>> whole();
  // Whether next(from) would give bytes without waiting (or the end), so a reader can tell
  // time it would spend waiting anyway.
  bool ready_at(std::size_t from) const;
  // The reader is done. With `wipe` (it failed, or kept the bytes only until they were
  // sealed) every piece that has come is overwritten, and any that comes later as it arrives;
  // without, the bytes are left as they are.
  void release(bool wipe);

 private:
  struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  ArrivingBytes(std::unique_ptr<std::uint8_t[]> storage, std::size_t size);
  // The bytes from the start that have all come. Under the mutex.
  std::size_t front_locked() const;
  // Waits, under the mutex, until a piece comes; fails when the pieces were abandoned or none
  // came for kStallLimit.
  Status wait_for_piece_locked(std::unique_lock<std::mutex>& lock);
  void wipe_arrived_locked();

  Bytes whole_;
  std::unique_ptr<std::uint8_t[]> storage_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable moved_;
  std::vector<Range> ranges_;  // the pieces come, by start
  std::uint64_t received_ = 0;
  std::optional<std::string> abandoned_;
  bool wipe_ = true;       // what happens to the bytes when the array goes
  bool released_ = false;  // the reader let go: pieces are no longer kept
};

}  // namespace zk
