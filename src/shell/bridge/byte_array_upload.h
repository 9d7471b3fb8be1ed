// The byte arrays of one upload, arriving as pieces in any order: each piece names its array (by
// its place in the list the upload was opened with) and where in it the piece starts, and is
// read straight into that array. The call that names the upload goes to its command at once,
// with the arrays as its byte-array arguments: the command takes their bytes as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "calls/invoke.h"
#include "common/arriving_bytes.h"
#include "common/result.h"

namespace zk::shell {

class ByteArrayUpload {
 public:
  using Declared = std::vector<std::pair<std::string, std::uint64_t>>;
  // Makes an array for each declared one. Fails for an array too large to hold.
  static Result<ByteArrayUpload> open(const Declared& declared);

  // Gives `request` the arrays, still coming, as its byte-array arguments.
  void give_to(calls::InvokeRequest& request) const;

  // Where a piece of array `part` starting at `offset` goes: at most `most` bytes, fewer when
  // the array ends sooner or a piece already come starts sooner.
  Result<std::span<std::uint8_t>> room(std::size_t part, std::uint64_t offset, std::size_t most);
  // Takes the first `count` bytes written to the last room. A piece that overlaps another, or
  // an empty one, is an error.
  Status wrote(std::size_t count);
  // Reads one piece's body straight into array `part` from `offset`. `read` fills the span it
  // is given and returns how much it wrote, fewer only where the body ends. A body longer than
  // the room its array has there fails before its last bytes count as come: an array is never
  // completed by a piece that turns out to be wrong.
  using BodyReader = std::function<Result<std::size_t>(std::span<std::uint8_t>)>;
  Status read_piece(std::size_t part, std::uint64_t offset, const BodyReader& read);
  // True once every byte of every array has come.
  bool complete() const { return received_ == total_; }
  // No more pieces will come: the command, waiting for them, gets `why`.
  void abandon(const std::string& why);

 private:
  ByteArrayUpload() = default;

  std::vector<std::pair<std::string, std::shared_ptr<ArrivingBytes>>> parts_;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  // The room last given: its array, start and size.
  std::size_t room_part_ = 0;
  std::uint64_t room_offset_ = 0;
  std::size_t room_size_ = 0;
};

}  // namespace zk::shell
