#include "format/json_string.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/utf8.h"

namespace zk {
namespace {

std::string as_json(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(JsonString, IllFormedUtf8BecomesReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"中文 ok", "\"中文 ok\""},
      {"last read: '\"\xff'", "\"last read: '\\\"\xef\xbf\xbd'\""},
      // a truncated three-byte sequence is one U+FFFD, the byte after it is kept
      {"a\xe4\xb8z", "\"a\xef\xbf\xbdz\""},
      // overlong "/" and an encoded surrogate: each byte that cannot start a sequence is one
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      // a lone continuation byte next to an escape
      {"\x80\n", "\"\xef\xbf\xbd\\n\""},
      // cut off at the very end
      {"x\xf0\x9f\x98", "\"x\xef\xbf\xbd\""},
  };
  for (const auto& [text, json] : cases) {
    const std::string out = as_json(text);
    EXPECT_EQ(out, json) << text;
    EXPECT_TRUE(is_valid_utf8(out)) << text;
  }
}

// For text known to be valid UTF-8 the faster writer escapes exactly alike.
TEST(JsonString, ValidTextIsWrittenAlikeWithoutTheCheck) {
  // Texts are read eight bytes at a time, the last eight as one word: escapes at either end of
  // a word, in the last few bytes, and in texts shorter than a word.
  for (std::string_view text :
       {"", "plain", "中文 \"引号\" \\ 斜杠", "\b\t\n\f\r\x01\x1f\x7f", "emoji 😀 at the end😀", "\"",
        "\\", "abcdefg\"", "\"bcdefgh", "0123456789\n",
        "01234567\x1f"
        "9",
        "a\"cdefghijk", "中文中文\\", "ab\tc"}) {
    std::string fast(valid_json_string_size(text), '\0');
    EXPECT_EQ(write_valid_json_string(fast.data(), text, fast.size()), fast.data() + fast.size());
    EXPECT_EQ(fast, as_json(text)) << text;
  }
}

// The check on reading notes whether the writer will have anything to escape, so that a text
// with nothing to escape is not looked through again; it must never miss one.
TEST(JsonString, TheUtf8CheckNotesEveryTextWithSomethingToEscape) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", false},
      {"plain words, eight at a time", false},
      {"中文中文中文中文", false},
      {"{\"room\":\"12\"}", true},
      // in a word of ASCII, at its first and last byte
      {"\"bcdefghijklmnop", true},
      {"abcdefg\\ijklmnop", true},
      // one at a time after a multi-byte sequence, and in the last few bytes
      {"中\"", true},
      {"中文中文\n", true},
      {"0123456789abcdef\x1f", true},
      {"ends with DEL \x7f", false},
  };
  for (const auto& [text, escapes] : cases) {
    bool noted = !escapes;
    EXPECT_FALSE(find_utf8_fault(text, noted).has_value()) << text;
    EXPECT_EQ(noted, escapes) << text;
    EXPECT_EQ(noted, valid_json_string_size(text) != text.size() + 2) << text;
  }
  // A fault is the same fault either way.
  for (std::string_view text : {"ab\"\xff", "中\xe4\xb8", "\xed\xa0\x80\n"}) {
    bool noted = false;
    const auto fault = find_utf8_fault(text, noted);
    const auto plain = find_utf8_fault(text);
    ASSERT_TRUE(fault && plain) << text;
    EXPECT_EQ(fault->valid_up_to, plain->valid_up_to) << text;
    EXPECT_EQ(fault->error_len, plain->error_len) << text;
  }
}

}  // namespace
}  // namespace zk
