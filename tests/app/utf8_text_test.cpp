/*
 * Checks is_valid_utf8 and utf8_lossy against well-formed and ill-formed UTF-8, and repeats the
 * compact reply checks.
 */
#include "app/utf8_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/replies.h"

namespace zk::app {
namespace {

// Overlong, surrogate and out-of-range sequences are replaced byte by byte, giving two, three and
// four replacements, while a truncated prefix of a valid sequence becomes one replacement and a
// following ASCII byte is kept.
TEST(Utf8Text, ValidatesAndReplacesIllFormedSequences) {
  const struct {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain /tmp/a b", true, "plain /tmp/a b"},
      {"恢复文件😀", true, "恢复文件😀"},
      {"a\xff"
       "b",
       false,
       "a\xef\xbf\xbd"
       "b"},
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf4\x90\x80\x80", false,
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
      {"\xe6\x81", false, "\xef\xbf\xbd"},                   // truncated: one replacement
      {"\xe6\x81x", false, "\xef\xbf\xbdx"},
      {"\xf0\x9f\x98", false, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    // Streaming c.in prints the failing input with each unmet expectation.
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
  }
}

// The same expectations as the Replies test: every ASCII character round-trips through
// json_string, and replies are compact.
TEST(Replies, TextsAreCompactAndEveryAsciiCharacterReadsBack) {
  for (int c = 0; c < 128; ++c) {
    const std::string text(1, static_cast<char>(c));
    EXPECT_EQ(nlohmann::json::parse(json_string(text)).get<std::string>(), text) << c;
  }
  EXPECT_EQ(json_string("a\"b\\c\b\f\n\r\t\x01\x7f密"),
            "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\x7f密\"");
  EXPECT_EQ(auth_state_reply(true), R"({"has_password":true})");
  EXPECT_EQ(create_item_reply(-5), R"({"id":-5})");
  EXPECT_EQ(error_reply("应用未解锁").json, "\"应用未解锁\"");
  EXPECT_FALSE(error_reply("x").ok);
}

}  // namespace
}  // namespace zk::app
