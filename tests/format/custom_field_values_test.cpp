/*
 * Tests the custom-value normal form. remove_custom_value takes stored custom-data text and a key.
 * It returns the object without that member, with members sorted by byte order at every nesting
 * level and numbers and escapes rewritten, or nullopt when the text is not a single readable JSON
 * object. write_normal_form is checked directly on floats read by parse_stored_json. Nesting
 * deeper than kMaxCustomValueDepth is refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "format/custom_values.h"

namespace zk {
namespace {

TEST(RemoveCustomValue, WritesTheNormalForm) {
  struct Case {
    const char* name;
    std::string custom_data;
    std::string key;
    std::optional<std::string> written;  // nullopt: left unchanged
  };
  // Duplicate members resolve to their last value before removal, so removing "a" from
  // {"k":"1","a":"x","k":"2"} leaves {"k":"2"}. Escapes are decoded to raw UTF-8 except controls,
  // with \/ written as a bare slash and DEL kept raw. In-range integers survive exactly up to the
  // 64-bit limits, while 18446744073709551616 becomes a double.
  const Case cases[] = {
      {"member order", R"({"b":"2","k":"x","a":"1"})", "k", R"({"a":"1","b":"2"})"},
      {"no such member", R"({ "b" : "2" ,"a":"1" })", "k", R"({"a":"1","b":"2"})"},
      {"key compared byte for byte", R"({"K":"1","k":"2"})", "k", R"({"K":"1"})"},
      {"last duplicate counts", R"({"k":"1","a":"x","k":"2"})", "a", R"({"k":"2"})"},
      {"duplicate of the removed key", R"({"k":"1","a":"x","k":"2"})", "k", R"({"a":"x"})"},
      {"UTF-8 byte order", R"({"é":"1","z":"2","Z":"3"})", "none", R"({"Z":"3","z":"2","é":"1"})"},
      {"nested objects sorted", R"({"o":{"y":[{"d":1,"c":2}],"x":null}})", "k",
       R"({"o":{"x":null,"y":[{"c":2,"d":1}]}})"},
      {"escapes", R"({"s":"\u00e9\u0001\b\/\"\\\u007f\ud83d\ude00"})", "k",
       "{\"s\":\"é\\u0001\\b/\\\"\\\\\x7f\xf0\x9f\x98\x80\"}"},
      {"numbers",
       R"({"n":[1,-7,2.50,-0,1e2,1E400,18446744073709551615,-9223372036854775808,)"
       R"(18446744073709551616,1.0e-7,0.1,-0.0]})",
       "k", std::nullopt},  // 1E400 is out of range: the text does not read
      {"numbers in range",
       R"({"n":[1,-7,2.50,-0,1e2,18446744073709551615,-9223372036854775808,)"
       R"(18446744073709551616,1.0e-7,0.1,-0.0,true,false]})",
       "k",
       R"({"n":[1,-7,2.5,0,100.0,18446744073709551615,-9223372036854775808,)"
       R"(1.8446744073709552e19,1e-7,0.1,-0.0,true,false]})"},
      {"surrounding white space", " \t\r\n{\"a\":\"1\"}\n ", "a", "{}"},
      {"empty key", R"({"":"x","a":"1"})", "", R"({"a":"1"})"},
      {"array", R"(["k"])", "k", std::nullopt},
      {"string", R"("k")", "k", std::nullopt},
      {"number", "5", "k", std::nullopt},
      {"broken", R"({"k":"v")", "k", std::nullopt},
      {"trailing text", R"({"k":"v"} x)", "k", std::nullopt},
      {"two values", R"({"k":"v"}{})", "k", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"k\":\"v\"}", "k", std::nullopt},
      {"comment", R"({"k":"v"}/* c */)", "k", std::nullopt},
      {"lone surrogate", R"({"k":"\ud800"})", "k", std::nullopt},
      {"empty text", "", "k", std::nullopt},
  };
  // Comparing optionals means a nullopt expectation also checks that no text came back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove_custom_value(c.custom_data, c.key), c.written);
  }
}

// Whole numbers up to 1e15 and fractions down to 0.00001 are written in plain decimal, and beyond
// that in exponent form. A whole number keeps ".0", so "1e15" gives "1000000000000000.0" but
// "1e16" gives "1e16".
TEST(WriteNormalForm, FloatsUseTheFewestDigits) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"0.0", "0.0"},
      {"-0.0", "-0.0"},
      {"1.0", "1.0"},
      {"-2.5", "-2.5"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e16"},
      {"123.456", "123.456"},
      {"0.0001", "0.0001"},
      {"0.00001", "0.00001"},
      {"0.000001", "1e-6"},
      {"1.5e300", "1.5e300"},
      {"5e-324", "5e-324"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"12345678.9", "12345678.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse_stored_json(c.text);
    // ASSERT ends the whole test on a text that does not read, so the dereference below never sees
    // an empty result.
    ASSERT_TRUE(value);
    std::string out;
    write_normal_form(*value, out);
    EXPECT_EQ(out, c.written);
  }
}

TEST(RemoveCustomValue, RefusesNestingBeyondTheLimit) {
  // The object itself is one level and the member holds depth-1 nested arrays, so nested(3) is
  // {"a":[[1]]}.
  auto nested = [](int depth) {
    return "{\"a\":" + std::string(static_cast<std::size_t>(depth - 1), '[') + "1" +
           std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
  };
  // At exactly the limit the text is already in normal form and has no "k", so it comes back
  // unchanged. One level more is refused.
  EXPECT_EQ(remove_custom_value(nested(kMaxCustomValueDepth), "k"), nested(kMaxCustomValueDepth));
  EXPECT_EQ(remove_custom_value(nested(kMaxCustomValueDepth + 1), "k"), std::nullopt);
  EXPECT_EQ(remove_custom_value(nested(100000), "k"), std::nullopt);
}

}  // namespace
}  // namespace zk
