#include "shell/bridge/byte_array_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "support/byte_arrays.h"

namespace zk::shell {
namespace {

using test::contents;

// A piece as the scheme handler reads it: into the room given, in reads of at most `read`.
Status put(ByteArrayUpload& upload, std::size_t part, std::uint64_t offset, std::string_view text,
           std::size_t read = 1 << 20) {
  while (!text.empty()) {
    auto room = upload.room(part, offset, read);
    if (!room) return std::unexpected(room.error());
    const std::size_t n = std::min(room->size(), text.size());
    std::copy_n(text.data(), n, room->data());
    if (auto taken = upload.wrote(n); !taken) return taken;
    offset += n;
    text.remove_prefix(n);
  }
  return {};
}

ByteArrayUpload two_arrays() {
  return ByteArrayUpload::open({{"bytes", 10}, {"tail", 3}, {"none", 0}}).value();
}

// The call that names the upload, as the router makes it.
calls::InvokeRequest call_of(const ByteArrayUpload& upload) {
  calls::InvokeRequest request{.name = "add_file", .args_json = "{\"itemId\":1}"};
  upload.give_to(request);
  return request;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ByteArrayUpload, PiecesInAnyOrderMakeTheArrays) {
  ByteArrayUpload upload = two_arrays();
  ASSERT_TRUE(put(upload, 1, 0, "xyz"));
  ASSERT_TRUE(put(upload, 0, 6, "6789", 3));
  EXPECT_FALSE(upload.complete());
  ASSERT_TRUE(put(upload, 0, 0, "012345", 4));
  ASSERT_TRUE(upload.complete());
  calls::InvokeRequest call = call_of(upload);
  EXPECT_EQ(call.args_json, "{\"itemId\":1}");
  EXPECT_EQ(text_of(contents(call.binary_args.at("bytes"))), "0123456789");
  EXPECT_EQ(text_of(contents(call.binary_args.at("tail"))), "xyz");
  EXPECT_TRUE(contents(call.binary_args.at("none")).empty());
}

TEST(ByteArrayUpload, PiecesOutsideTheirArrayOrOverlappingAreRefused) {
  struct Case {
    std::size_t part;
    std::uint64_t offset;
    std::string_view text, error;
  };
  for (const Case& c : {
           Case{0, 2, "23", "byte array pieces overlap or are empty"},
           Case{0, 0, "01", "byte array pieces overlap or are empty"},
           Case{0, 10, "x", "piece beyond the end of its byte array"},
           Case{2, 0, "x", "piece beyond the end of its byte array"},
           Case{3, 0, "x", "no such byte array"},
       }) {
    ByteArrayUpload upload = two_arrays();
    ASSERT_TRUE(put(upload, 0, 1, "12"));
    auto refused = put(upload, c.part, c.offset, c.text);
    ASSERT_FALSE(refused) << c.part << "@" << c.offset;
    EXPECT_EQ(refused.error(), "invalid bridge call: " + std::string(c.error));
    EXPECT_FALSE(upload.complete());
  }
  // A room is at most what is left of its array; an empty piece is no piece.
  ByteArrayUpload upload = two_arrays();
  auto room = upload.room(1, 1, 100);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->size(), 2u);
  EXPECT_FALSE(upload.wrote(0));
}

// A request body as the scheme handler reads it: each read fills what it is given until the
// body ends.
ByteArrayUpload::BodyReader body_of(std::string_view& body) {
  return [&body](std::span<std::uint8_t> into) -> Result<std::size_t> {
    const std::size_t n = std::min(into.size(), body.size());
    std::copy_n(body.data(), n, into.data());
    body.remove_prefix(n);
    return n;
  };
}

// A piece whose body runs past the room its array has fails the call before it completes the
// array: the command, waiting for the bytes, is told instead of taking the array as it stands.
TEST(ByteArrayUpload, APieceLongerThanItsRoomFailsWithoutCompletingTheArray) {
  struct Case {
    std::uint64_t come_at;  // a piece already come
    std::string_view come, body, error;
    std::uint64_t offset;
  };
  for (const Case& c : {
           Case{0, "", "01234567890123456789", "piece beyond the end of its byte array", 0},
           Case{0, "0123", "4567890", "piece beyond the end of its byte array", 4},
           Case{5, "56789", "012345", "byte array pieces overlap or are empty", 0},
           Case{5, "56789", "", "byte array pieces overlap or are empty", 0},
       }) {
    ByteArrayUpload upload = two_arrays();
    ASSERT_TRUE(put(upload, 1, 0, "xyz"));
    ASSERT_TRUE(put(upload, 0, c.come_at, c.come));
    std::string_view body = c.body;
    const Status read = upload.read_piece(0, c.offset, body_of(body));
    ASSERT_FALSE(read) << c.offset << " " << c.body;
    EXPECT_EQ(read.error(), "invalid bridge call: " + std::string(c.error));
    EXPECT_FALSE(upload.complete());
    upload.abandon(read.error());
    calls::InvokeRequest call = call_of(upload);
    EXPECT_EQ(call.binary_args.at("bytes")->whole().error(), read.error());
  }
  // A body that fits its room exactly completes the array.
  ByteArrayUpload upload = two_arrays();
  ASSERT_TRUE(put(upload, 1, 0, "xyz"));
  std::string_view body = "0123456789";
  ASSERT_TRUE(upload.read_piece(0, 0, body_of(body)));
  EXPECT_TRUE(upload.complete());
  EXPECT_EQ(text_of(contents(call_of(upload).binary_args.at("bytes"))), "0123456789");
}

}  // namespace
}  // namespace zk::shell
