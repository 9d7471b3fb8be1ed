#include "format/json_describe.h"

#include <gtest/gtest.h>

#include <limits>

namespace zk {
namespace {

using nlohmann::json;

// Arrays and objects are named only by kind, never by content. 1e21 and 1e-7 are spelled out digit
// by digit, unlike the normal form's exponents.
TEST(JsonDescribe, NamesEveryKindOfValue) {
  const struct {
    json value;
    const char* text;
  } cases[] = {
      {json(nullptr), "null"},
      {json(true), "boolean `true`"},
      {json(false), "boolean `false`"},
      {json(std::int64_t{-7}), "integer `-7`"},
      {json(std::uint64_t{18446744073709551615u}), "integer `18446744073709551615`"},
      {json(1.5), "floating point `1.5`"},
      {json(2.0), "floating point `2.0`"},
      {json(-0.0), "floating point `-0.0`"},
      {json(1e21), "floating point `1000000000000000000000.0`"},
      {json(1e-7), "floating point `0.0000001`"},
      {json(0.1), "floating point `0.1`"},
      {json("abc"), "string \"abc\""},
      {json::array({1}), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_json_value(c.value), c.text) << c.value.dump();
}

TEST(JsonDescribe, ExtremeFloatsKeepEveryDigitWithoutExponent) {
  const std::string largest = float_for_message(std::numeric_limits<double>::max());
  // DBL_MAX has 309 integer digits, so the text is 311 characters long.
  EXPECT_EQ(largest.size(), 309u + 2u);  // 309 digits and ".0"
  EXPECT_TRUE(largest.starts_with("17976931348623157"));
  EXPECT_TRUE(largest.ends_with(".0"));
  const std::string smallest = float_for_message(std::numeric_limits<double>::denorm_min());
  EXPECT_TRUE(smallest.starts_with("0.000")) << smallest;
  EXPECT_TRUE(smallest.ends_with("5")) << smallest;
  // Infinities and NaN are written as words, since no decimal digits exist for them.
  EXPECT_EQ(float_for_message(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(float_for_message(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(float_for_message(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(JsonDescribe, QuotesStringsWithDebugEscapes) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"密码é", "\"密码é\""},
      {"a\u200bb", R"("a\u{200b}b")"},
      {"\u0085", R"("\u{85}")"},
      {"\xef\xbb\xbf", R"("\u{feff}")"},
      {"😀", "\"😀\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_for_message(c.in), c.out);
}

TEST(JsonDescribe, InvalidTypeText) {
  // The described string keeps its quotes, so a numeric-looking string cannot be mistaken for a
  // number.
  EXPECT_EQ(invalid_type_text(json("5"), "i64"), "invalid type: string \"5\", expected i64");
  EXPECT_EQ(invalid_type_text(json(nullptr), "struct ItemInput"),
            "invalid type: null, expected struct ItemInput");
}

}  // namespace
}  // namespace zk
