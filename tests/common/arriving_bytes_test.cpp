#include "common/arriving_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zk {
namespace {

// A piece as the window's upload writes it: into the room it is given.
Status put(ArrivingBytes& bytes, std::uint64_t offset, std::string_view text) {
  auto room = bytes.room(offset, text.size());
  if (!room) return std::unexpected(room.error());
  std::copy_n(text.data(), room->size(), room->data());
  return bytes.arrived(offset, room->size());
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ArrivingBytes, TheReaderGetsTheRunFromTheStartAsPiecesFillIt) {
  auto bytes = ArrivingBytes::expect(10).value();
  ASSERT_TRUE(put(*bytes, 4, "4567"));
  ASSERT_TRUE(put(*bytes, 8, "89"));
  EXPECT_FALSE(bytes->complete());
  // A reader reads from the start on: bytes that came ahead of a gap make it wait all the same.
  EXPECT_FALSE(bytes->ready_at(0));
  EXPECT_FALSE(bytes->ready_at(5));
  ASSERT_TRUE(put(*bytes, 0, "0123"));
  EXPECT_TRUE(bytes->complete());
  EXPECT_TRUE(bytes->ready_at(5));
  EXPECT_TRUE(bytes->ready_at(10));
  // The pieces joined into one run; reading on from inside it gives the rest, then nothing.
  EXPECT_EQ(text_of(bytes->next(0).value()), "0123456789");
  EXPECT_EQ(text_of(bytes->next(7).value()), "789");
  EXPECT_TRUE(bytes->next(10).value().empty());
  EXPECT_EQ(text_of(bytes->whole().value()), "0123456789");
}

TEST(ArrivingBytes, PiecesOverBytesAlreadyComeAreRefused) {
  auto bytes = ArrivingBytes::expect(10).value();
  ASSERT_TRUE(put(*bytes, 2, "234"));
  // No room is ever given over a piece that has come, and a room stops where one begins.
  EXPECT_EQ(bytes->room(3, 4).error(), "byte array pieces overlap or are empty");
  EXPECT_EQ(bytes->room(0, 9).value().size(), 2u);
  EXPECT_EQ(bytes->arrived(1, 2).error(), "byte array pieces overlap or are empty");
  EXPECT_EQ(bytes->arrived(6, 0).error(), "byte array pieces overlap or are empty");
  EXPECT_EQ(bytes->room(10, 1).error(), "piece beyond the end of its byte array");
  EXPECT_EQ(bytes->room(8, 100).value().size(), 2u);
  EXPECT_EQ(ArrivingBytes::expect(std::uint64_t{1} << 63).error(), "byte array too large");
}

// The command's thread takes the bytes while the main thread is still writing them, in any
// order: what it reads is the content, in order, with nothing missing or twice.
TEST(ArrivingBytes, AReaderOnItsOwnThreadReadsTheContentWhileItArrives) {
  constexpr std::size_t kPiece = 4096;
  constexpr std::size_t kPieces = 300;
  std::string content(kPiece * kPieces - 17, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  auto bytes = ArrivingBytes::expect(content.size()).value();

  std::string read;
  std::thread reader([&] {
    while (read.size() < content.size()) {
      auto run = bytes->next(read.size());
      ASSERT_TRUE(run) << run.error();
      read += text_of(*run);
    }
  });
  std::vector<std::size_t> order(kPieces);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (std::size_t piece : order) {
    const std::size_t at = piece * kPiece;
    ASSERT_TRUE(put(*bytes, at, std::string_view(content).substr(at, kPiece)));
  }
  reader.join();
  EXPECT_TRUE(read == content);
}

TEST(ArrivingBytes, AReaderWaitingForPiecesThatWillNotComeIsTold) {
  auto bytes = ArrivingBytes::expect(8).value();
  ASSERT_TRUE(put(*bytes, 0, "0123"));
  Result<std::span<std::uint8_t>> run = fail("not read");
  std::thread reader([&] { run = bytes->next(4); });
  bytes->abandon("the page went away");
  reader.join();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "the page went away");
  // What had come can still be read; a complete array is never abandoned.
  EXPECT_EQ(text_of(bytes->next(0).value()), "0123");
  ArrivingBytes whole(Bytes{1, 2});
  whole.abandon("late");
  EXPECT_EQ(whole.whole().value().size(), 2u);
}

// A sender that goes silent holds the command, and every call queued behind it, only a few
// seconds before the command is told.
TEST(ArrivingBytes, AReaderWhosePiecesStopComingGivesUpWithinSeconds) {
  auto bytes = ArrivingBytes::expect(8).value();
  ASSERT_TRUE(put(*bytes, 0, "0123"));
  auto reading = std::async(std::launch::async, [&] { return bytes->next(4); });
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(15)), std::future_status::ready)
      << "the reader still waits for a sender that stopped";
  const auto run = reading.get();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), ArrivingBytes::kStalledText);
}

TEST(ArrivingBytes, ReleasingWithWipeOverwritesWhatCameAndWhatComesLater) {
  auto bytes = ArrivingBytes::expect(8).value();
  const std::span<std::uint8_t> all = bytes->room(0, 8).value();
  ASSERT_TRUE(put(*bytes, 0, "secr"));
  bytes->release(/*wipe=*/true);
  EXPECT_EQ(text_of(all.first(4)), std::string(4, '\0'));
  ASSERT_TRUE(put(*bytes, 4, "et!!"));
  EXPECT_EQ(text_of(all), std::string(8, '\0'));

  // Let go without the wipe, the bytes stay as they are (they were stored in the clear).
  auto kept = ArrivingBytes::expect(4).value();
  ASSERT_TRUE(put(*kept, 0, "open"));
  const std::span<std::uint8_t> view = kept->next(0).value();
  kept->release(/*wipe=*/false);
  EXPECT_EQ(text_of(view), "open");
}

}  // namespace
}  // namespace zk
