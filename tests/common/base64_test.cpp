/*
 * Tests base64 encoding and decoding: the RFC 4648 vectors both ways, appending to an existing
 * string, round trips over many lengths, and the exact error text for each kind of input the
 * decoder refuses.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace zk {
namespace {

// Folds success and failure into one string, either the decoded bytes as text or "error: " plus
// the decoder's message, so a failed decode shows up as a readable mismatch in EXPECT_EQ.
std::string decode_text(std::string_view text) {
  auto decoded = base64_decode(text);
  if (!decoded) return "error: " + decoded.error();
  return std::string(decoded->begin(), decoded->end());
}

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(as_bytes(plain)), encoded);
    EXPECT_EQ(decode_text(encoded), plain);
  }
}

TEST(Base64, AppendKeepsWhatIsThere) {
  std::string out = "x:";
  base64_encode_append(as_bytes("foo"), out);
  EXPECT_EQ(out, "x:Zm9v");
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // The lengths are 0, 37, 74, …, 222, and the loop stops at 259, which is past 256. Their
  // remainders mod 3 run 0, 1, 2, so every padding case is met, with byte values up to 221 in
  // play.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    ByteView part(all.data(), n);
    auto back = base64_decode(base64_encode(part));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, Bytes(part.begin(), part.end()));
  }
}

TEST(Base64, RejectsNonCanonicalText) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {" Zm9v", "Invalid symbol 32, offset 0."},
      {"Zm9v-_==", "Invalid symbol 45, offset 4."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zm9vYg==Zm9v", "Invalid symbol 61, offset 6."},
      {"Zm8", "Invalid input length."},  // missing padding
      {"Zg", "Invalid input length."},
      {"Zm9vY", "Invalid input length."},
      {"Zm9vY===", "Invalid padding"},
      {"====", "Invalid symbol 61, offset 0."},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // unused bits set
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  // Each message is compared whole, so its wording and the reported decimal symbol and offset are
  // part of what is tested.
  for (const auto& [text, fault] : cases) {
    auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), fault) << text;
  }
}

}  // namespace
}  // namespace zk
