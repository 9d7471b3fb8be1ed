// The byte arrays of one bridge call, arriving as pieces in any order once its header has been
// read: each piece names its array (by its place in the header's list) and where in it the piece
// starts, and is read straight into that array's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "shell/invoke.h"

namespace zk::shell {

class ByteArrayUpload {
 public:
  using Declared = std::vector<std::pair<std::string, std::uint64_t>>;
  // Makes a buffer in `request` for each declared array.
  ByteArrayUpload(InvokeRequest request, Declared declared);
  // Moves but never copies: the parts point into the request's map, whose elements keep their
  // place when the map moves.
  ByteArrayUpload(ByteArrayUpload&&) = default;
  ByteArrayUpload& operator=(ByteArrayUpload&&) = default;
  ByteArrayUpload(const ByteArrayUpload&) = delete;
  ByteArrayUpload& operator=(const ByteArrayUpload&) = delete;

  // Where a piece of array `part` starting at `offset` goes: at most `most` bytes, fewer when
  // the array ends sooner.
  Result<std::span<std::uint8_t>> room(std::size_t part, std::uint64_t offset, std::size_t most);
  // Takes the first `count` bytes written to the last room. A piece that overlaps another, or
  // an empty one, is an error.
  Status wrote(std::size_t count);
  // True once every byte of every array has come.
  bool complete() const { return received_ == total_; }
  InvokeRequest take() { return std::move(request_); }

 private:
  struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  struct Part {
    Bytes* bytes = nullptr;
    std::uint64_t length = 0;
    std::uint64_t high = 0;  // end of the furthest piece taken
    std::vector<Range> taken;
  };

  InvokeRequest request_;
  std::vector<Part> parts_;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  // The room last given: its array, start and size.
  std::size_t room_part_ = 0;
  std::uint64_t room_offset_ = 0;
  std::size_t room_size_ = 0;
};

}  // namespace zk::shell
