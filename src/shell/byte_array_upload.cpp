#include "shell/byte_array_upload.h"

#include <algorithm>

#include "common/huge_pages.h"
#include "shell/bridge_call.h"

namespace zk::shell {
namespace {

// Buffers are reserved up to this size from the declared length (only the pages written become
// resident); a longer array grows as its pieces come.
constexpr std::uint64_t kMaxReserve = std::uint64_t{256} << 20;

}  // namespace

ByteArrayUpload::ByteArrayUpload(InvokeRequest request, Declared declared)
    : request_(std::move(request)) {
  for (const auto& [key, length] : declared) {
    Part part;
    part.bytes = &request_.binary_args[key];
    part.length = length;
    part.bytes->reserve(static_cast<std::size_t>(std::min(length, kMaxReserve)));
    prefer_huge_pages(part.bytes->data(), part.bytes->capacity());
    total_ += length;
    parts_.push_back(std::move(part));
  }
}

Result<std::span<std::uint8_t>> ByteArrayUpload::room(std::size_t part, std::uint64_t offset,
                                                      std::size_t most) {
  if (part >= parts_.size()) return invalid_call("no such byte array");
  Part& p = parts_[part];
  if (offset >= p.length) return invalid_call("piece beyond the end of its byte array");
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(most, p.length - offset));
  // Bytes between the arrays' pieces taken so far and this one are filled by other pieces.
  if (p.bytes->size() < offset + size) p.bytes->resize(static_cast<std::size_t>(offset + size));
  room_part_ = part;
  room_offset_ = offset;
  room_size_ = size;
  return std::span<std::uint8_t>(p.bytes->data() + offset, size);
}

Status ByteArrayUpload::wrote(std::size_t count) {
  if (count > room_size_) return invalid_call("more bytes written than there was room for");
  Part& p = parts_[room_part_];
  const Range piece{room_offset_, room_offset_ + count};
  room_size_ = 0;
  const bool overlaps = std::any_of(p.taken.begin(), p.taken.end(), [&](const Range& other) {
    return piece.begin < other.end && other.begin < piece.end;
  });
  if (count == 0 || overlaps) return invalid_call("byte array pieces overlap or are empty");
  p.taken.push_back(piece);
  p.high = std::max(p.high, piece.end);
  // What the room gave beyond the furthest piece is not the array's yet.
  p.bytes->resize(static_cast<std::size_t>(p.high));
  received_ += count;
  return {};
}

}  // namespace zk::shell
