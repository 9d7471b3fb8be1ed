/*
 * Tracks one upload's byte arrays as pieces of them are read in. `room` records the span it hands
 * out and `wrote` commits bytes written into that span; `read_piece` drives that pair from a body
 * reader. `received_` counts committed bytes against the declared `total_`, which `complete()`
 * compares.
 */
#include "shell/bridge/byte_array_upload.h"

#include <algorithm>

#include "shell/bridge/call_wire.h"

namespace zk::shell {
namespace {

// A piece's body is read in parts of at most this many bytes.
constexpr std::size_t kBodyRead = std::size_t{16} << 20;

}  // namespace

Result<ByteArrayUpload> ByteArrayUpload::open(const Declared& declared) {
  ByteArrayUpload upload;
  for (const auto& [key, length] : declared) {
    // A length ArrivingBytes cannot hold fails the whole open, and the arrays already made go with
    // the discarded upload.
    auto bytes = ArrivingBytes::expect(length);
    if (!bytes) return invalid_call(bytes.error());
    // `parts_` keeps the declared order, so a piece's part index is its place in that list.
    upload.parts_.emplace_back(key, std::move(*bytes));
    upload.total_ += length;
  }
  return upload;
}

void ByteArrayUpload::give_to(calls::InvokeRequest& request) const {
  // Each argument gets a pointer to the same ArrivingBytes the upload fills, so the command sees
  // bytes as they are committed.
  for (const auto& [key, bytes] : parts_) request.binary_args[key] = bytes;
}

Result<std::span<std::uint8_t>> ByteArrayUpload::room(std::size_t part, std::uint64_t offset,
                                                      std::size_t most) {
  if (part >= parts_.size()) return invalid_call("no such byte array");
  auto room = parts_[part].second->room(offset, most);
  if (!room) return invalid_call(room.error());
  // Remembered so `wrote` commits into exactly this span; a later `room` call replaces it.
  room_part_ = part;
  room_offset_ = offset;
  room_size_ = room->size();
  return room;
}

Status ByteArrayUpload::wrote(std::size_t count) {
  if (count > room_size_) return invalid_call("more bytes written than there was room for");
  // Cleared before committing, so a second `wrote` without a fresh `room` accepts only a count of
  // zero.
  room_size_ = 0;
  if (auto taken = parts_[room_part_].second->arrived(room_offset_, count); !taken) {
    return invalid_call(taken.error());
  }
  // Counted only after the array has accepted the bytes.
  received_ += count;
  return {};
}

Status ByteArrayUpload::read_piece(std::size_t part, std::uint64_t offset, const BodyReader& read) {
  const std::uint64_t start = offset;
  for (;;) {
    // One byte more than is read asks whether the array goes on after this part of the body.
    auto space = room(part, offset, kBodyRead + 1);
    if (!space) return std::unexpected(space.error());
    const bool last_room = space->size() <= kBodyRead;
    const std::span<std::uint8_t> into = space->first(std::min(space->size(), kBodyRead));
    auto got = read(into);
    if (!got) return invalid_call("the request body is unreadable");
    // Zero bytes on the first read is an empty piece; after earlier reads it means the body ended
    // exactly where a read ended.
    if (*got == 0) {
      return offset == start ? invalid_call("byte array pieces overlap or are empty") : Status{};
    }
    // When the body filled the last room, one probe byte tells whether it runs on, before `wrote`
    // counts anything. Example: 10 bytes left in a 100-byte array at offset 90 and an 11-byte
    // body: 10 are read, the probe gets 1, and 90 + 10 == 100 gives "beyond the end".
    if (*got == into.size() && last_room) {
      std::uint8_t more = 0;
      auto extra = read(std::span<std::uint8_t>(&more, 1));
      if (!extra) return invalid_call("the request body is unreadable");
      if (*extra > 0) {
        return invalid_call(offset + *got == parts_[part].second->size()
                                ? "piece beyond the end of its byte array"
                                : "byte array pieces overlap or are empty");
      }
    }
    if (auto taken = wrote(*got); !taken) return taken;
    offset += *got;
    // A short read means the body ended and a last room means nothing more fits; otherwise the
    // next part of the body is read.
    if (*got < into.size() || last_room) return {};
  }
}

void ByteArrayUpload::abandon(const std::string& why) {
  // Every array is told, including ones whose bytes have all come.
  for (const auto& [key, bytes] : parts_) bytes->abandon(why);
}

}  // namespace zk::shell
