/*
 * Tests GrowingText, a text that a writer fills in place while a reader watches it grow. open(n)
 * hands out room for n bytes, ready(n) publishes the first n, and look() shows what is published
 * and whether it is complete. take() hands the whole text to a writer with no reader. The listener
 * set by listen() is called when the text opens, and on ready() only if the reader has looked
 * since the last call.
 */
#include "common/growing_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace zk {
namespace {

TEST(GrowingText, TheReaderSeesWhatTheWriterCalledReadyAndIsToldOnceUntilItLooks) {
  GrowingText text;
  int told = 0;
  text.listen([&] { ++told; });
  EXPECT_TRUE(text.has_reader());
  EXPECT_FALSE(text.look().opened);

  auto room = text.open(6);
  ASSERT_EQ(room.size(), 6u);
  EXPECT_EQ(told, 1);  // the text will come this way: the reader can start asking
  GrowingText::Look look = text.look();
  EXPECT_TRUE(look.opened);
  EXPECT_FALSE(look.complete);
  EXPECT_EQ(look.size, 6u);
  EXPECT_EQ(look.text, "");

  std::copy_n("abcdef", 6, room.data());
  text.ready(2);
  text.ready(4);  // not looked at since the last call: no second call
  EXPECT_EQ(told, 2);
  // This look() between ready(4) and ready(6) is what lets ready(6) raise the count to 3.
  EXPECT_EQ(text.look().text, "abcd");
  text.ready(6);
  EXPECT_EQ(told, 3);
  look = text.look();
  EXPECT_TRUE(look.complete);
  EXPECT_EQ(look.text, "abcdef");
}

TEST(GrowingText, AWriterWithoutReaderTakesItsTextWhole) {
  GrowingText text;
  EXPECT_FALSE(text.has_reader());
  auto room = text.open(3);
  std::copy_n("xyz", 3, room.data());
  text.ready(3);
  EXPECT_EQ(text.take(), "xyz");

  GrowingText whole(std::string("done"));
  const GrowingText::Look look = whole.look();
  EXPECT_TRUE(look.opened && look.complete);
  EXPECT_EQ(look.text, "done");
}

TEST(GrowingText, AReaderOnItsOwnThreadOnlyEverSeesWrittenBytes) {
  constexpr std::size_t kSize = 1 << 20;
  GrowingText text;
  std::atomic<int> told{0};
  text.listen([&] { ++told; });
  std::thread writer([&] {
    auto room = text.open(kSize);
    for (std::size_t at = 0; at < kSize; at += 4096) {
      // Each 4096-byte block holds one letter, chosen by block index mod 26. For example, offset
      // 8192 is in block 2, so it holds 'c'. This lets the reader check any byte it sees without
      // sharing state with the writer.
      std::fill_n(room.data() + at, 4096, static_cast<char>('a' + at / 4096 % 26));
      text.ready(at + 4096);
    }
  });
  std::size_t seen = 0;
  bool complete = false;
  // Polls look() in a tight loop until complete, without waiting on the listener.
  while (!complete) {
    const GrowingText::Look look = text.look();
    ASSERT_GE(look.text.size(), seen);  // what was shown never shrinks
    for (std::size_t at = seen; at < look.text.size(); ++at) {
      ASSERT_EQ(look.text[at], static_cast<char>('a' + at / 4096 % 26)) << at;
    }
    seen = look.text.size();
    complete = look.complete;
  }
  writer.join();
  EXPECT_EQ(seen, kSize);
  EXPECT_GE(told.load(), 1);
}

}  // namespace
}  // namespace zk
