#include <gtest/gtest.h>

#include <string>

#include "store/whitespace.h"

namespace zk {
namespace {

TEST(TrimUnicodeWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  const char* const spaces[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",
                                "\u0085", "\u00a0", "\u1680", "\u2000", "\u2005", "\u200a",
                                "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  for (const char* space : spaces) {
    SCOPED_TRACE(space);
    const std::string text = std::string(space) + "a" + space + "b" + space + space;
    EXPECT_EQ(trim_unicode_white_space(text), std::string("a") + space + "b");
  }
}

TEST(TrimUnicodeWhiteSpace, KeepsWhatIsNotWhiteSpace) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"\u3000\u3000", ""},
      {"\u200b x \u200b", "\u200b x \u200b"},  // zero-width space is not White_Space
      {"\ufeffx", "\ufeffx"},
      {"\u180ex", "\u180ex"},  // nor is the Mongolian vowel separator
      {"证书\u3000", "证书"},
      {"\xc0\xa0x", "\xc0\xa0x"},  // an overlong form of a space is no space
      {"x\xe3\x80", "x\xe3\x80"},  // a cut-off U+3000 stays
      {"\xff ", "\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace zk
