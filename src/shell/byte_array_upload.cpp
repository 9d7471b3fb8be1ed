/*
 * Sets up the byte arrays of one bridge call and fills them piece by piece. open makes one buffer
 * per declared array, room hands out where the next piece goes, and wrote records how much of it
 * came. Each room call must be followed by one wrote, because wrote works on the array and offset
 * that room last remembered.
 */
#include "shell/byte_array_upload.h"

#include "shell/bridge_call.h"

namespace zk::shell {

Result<ByteArrayUpload> ByteArrayUpload::open(InvokeRequest request, const Declared& declared) {
  ByteArrayUpload upload;
  upload.request_ = std::move(request);
  for (const auto& [key, length] : declared) {
    // The buffer is stored in the request's binary_args under its key and also kept in parts_,
    // whose order is the index a later piece names; total_ sums the declared lengths, so declaring
    // 3 and 5 bytes makes complete() wait for 8.
    auto bytes = ArrivingBytes::expect(length);
    if (!bytes) return invalid_call(bytes.error());
    upload.request_.binary_args[key] = *bytes;
    upload.parts_.push_back(std::move(*bytes));
    upload.total_ += length;
  }
  return upload;
}

Result<std::span<std::uint8_t>> ByteArrayUpload::room(std::size_t part, std::uint64_t offset,
                                                      std::size_t most) {
  if (part >= parts_.size()) return invalid_call("no such byte array");
  auto room = parts_[part]->room(offset, most);
  if (!room) return invalid_call(room.error());
  room_part_ = part;
  room_offset_ = offset;
  room_size_ = room->size();
  return room;
}

Status ByteArrayUpload::wrote(std::size_t count) {
  if (count > room_size_) return invalid_call("more bytes written than there was room for");
  // Clearing the size lets one room serve a single wrote; a second wrote before the next room is
  // refused for any count above zero.
  room_size_ = 0;
  if (auto taken = parts_[room_part_]->arrived(room_offset_, count); !taken) {
    return invalid_call(taken.error());
  }
  received_ += count;
  return {};
}

void ByteArrayUpload::abandon(const std::string& why) {
  for (const auto& part : parts_) part->abandon(why);
}

}  // namespace zk::shell
