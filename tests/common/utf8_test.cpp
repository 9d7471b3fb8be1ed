/*
 * Checks is_valid_utf8 and utf8_lossy together on valid text, stray bytes, overlong forms,
 * surrogates, values above the Unicode range and cut-off sequences.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(Utf8, ValidatesAndReplacesIllFormedSequences) {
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
  // The number of replacements in the lossy output matters. Each byte of an overlong, surrogate or
  // out-of-range sequence becomes its own replacement, while a cut-off prefix becomes just one,
  // and the byte after it is kept.
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
  }
}

}  // namespace
}  // namespace zk
