/*
 * Tests the item record format. serialize_item writes an Item as compact JSON, and
 * append_json_string escapes string values. deserialize_item_input decodes a nlohmann::json object
 * or array into an ItemInput. It returns either the value or an error text, whose exact wording
 * these cases fix. Objects and arrays follow different rules for missing, extra and wrongly typed
 * members.
 */
#include "format/item_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace zk {
namespace {

using nlohmann::json;

// ---- serialize_item / append_json_string ----

TEST(SerializeItem, WritesKeysInFieldOrderCompactly) {
  // The Item is initialised positionally with id first, so each string lands under the key in the
  // same position of the expected text. custom_data "{}" comes out as an escaped JSON string, not
  // a nested object.
  Item item{42, "photo", "t", "s", "i", "l", "h", "p", "ps", "pe", "d", "{}", "c", "u"};
  std::string out;
  serialize_item(item, out);
  EXPECT_EQ(out,
            R"({"id":42,"category":"photo","title":"t","subtitle":"s","issuer":"i","level":"l",)"
            R"("holder":"h","participants":"p","period_start":"ps","period_end":"pe",)"
            R"("description":"d","custom_data":"{}","created_at":"c","updated_at":"u"})");
}

TEST(SerializeItem, TitleWithQuoteLineBreakAndChineseReadsBack) {
  Item item;
  item.id = -1;
  item.title = "a\"b\n证书";
  item.custom_data = R"({"k":"v"})";
  std::string out;
  serialize_item(item, out);
  // Finding the substring shows the quote and line break escaped while the Chinese bytes stay raw.
  // Parsing the output back with nlohmann shows it is valid JSON that returns the same title,
  // negative id and custom_data.
  EXPECT_NE(out.find(R"("title":"a\"b\n证书")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("custom_data":"{\"k\":\"v\"}")"), std::string::npos) << out;
  json parsed = json::parse(out);
  EXPECT_EQ(parsed["title"], item.title);
  EXPECT_EQ(parsed["id"], -1);
  EXPECT_EQ(parsed["custom_data"], item.custom_data);
}

TEST(AppendJsonString, EscapesOnlyQuotesBackslashAndControls) {
  struct Case {
    std::string text;
    const char* written;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/é\u3000", "\"\x7f/é\u3000\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    // out starts as "x" to show the function appends to its argument rather than replacing it.
    std::string out = "x";
    append_json_string(out, c.text);
    EXPECT_EQ(out, std::string("x") + c.written);
  }
}

// ---- deserialize_item_input ----

json full_input() {
  // Every member the object form reads, each holding a valid string. The tests change copies of
  // it.
  return json{{"category", "credential"},
              {"title", "T"},
              {"subtitle", "S"},
              {"issuer", "I"},
              {"level", "L"},
              {"holder", "H"},
              {"participants", "P"},
              {"period_start", "A"},
              {"period_end", "B"},
              {"description", "D"},
              {"custom_data", "{}"}};
}

TEST(DeserializeItemInput, ObjectFillsEveryField) {
  auto input = deserialize_item_input(full_input());
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->category, "credential");
  EXPECT_EQ(input->title, "T");
  EXPECT_EQ(input->period_end, "B");
  EXPECT_EQ(input->description, "D");
  EXPECT_EQ(input->custom_data, "{}");
}

// Missing custom_data is accepted, and unknown or differently cased keys are ignored whatever
// their type. A wrong type names the JSON kind and, for scalars, the value. When several fields
// are missing, only the first reported one is named, here `category`.
TEST(DeserializeItemInput, ObjectCasesAndTheirTexts) {
  struct Case {
    const char* name;
    json value;
    const char* error;  // nullptr: accepted
  };
  // with replaces one member of a fresh full_input copy, and without erases the listed ones.
  auto with = [](const char* key, json value) {
    json input = full_input();
    input[key] = std::move(value);
    return input;
  };
  auto without = [](std::initializer_list<const char*> keys) {
    json input = full_input();
    for (const char* key : keys) input.erase(key);
    return input;
  };
  json extra = full_input();
  extra["id"] = 3;
  extra["created_at"] = 1.5;
  extra["updated_at"] = nullptr;
  extra["Title"] = json::array();
  // A wrong member fails before the missing fields are looked at.
  json bad_title_no_level = with("title", 5);
  bad_title_no_level.erase("level");
  const Case cases[] = {
      {"no custom_data", without({"custom_data"}), nullptr},
      {"extra keys", extra, nullptr},
      {"custom_data null", with("custom_data", nullptr), "invalid type: null, expected a string"},
      {"title 5", with("title", 5), "invalid type: integer `5`, expected a string"},
      {"title -5", with("title", -5), "invalid type: integer `-5`, expected a string"},
      {"title true", with("title", true), "invalid type: boolean `true`, expected a string"},
      {"title 1.5", with("title", 1.5), "invalid type: floating point `1.5`, expected a string"},
      {"title []", with("title", json::array()), "invalid type: sequence, expected a string"},
      {"title {}", with("title", json::object()), "invalid type: map, expected a string"},
      {"no category and title", without({"category", "title"}), "missing field `category`"},
      {"no description", without({"description"}), "missing field `description`"},
      {"no level, bad title", bad_title_no_level, "invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = deserialize_item_input(c.value);
    // A null error marks an accepted case. On failure, ASSERT prints the decoder's error text.
    if (c.error == nullptr) {
      ASSERT_TRUE(input) << input.error();
    } else {
      ASSERT_FALSE(input);
      EXPECT_EQ(input.error(), c.error);
    }
  }
}

// An absent custom_data decodes to the empty string instead of failing.
TEST(DeserializeItemInput, MissingCustomDataIsTheEmptyText) {
  json input = full_input();
  input.erase("custom_data");
  auto decoded = deserialize_item_input(input);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->custom_data, "");
}

TEST(DeserializeItemInput, BadMembersAreFoundInKeyOrder) {
  // "category" sorts before "title", whatever order the text had.
  json input = json::parse(R"({"title":1,"category":2})");
  auto decoded = deserialize_item_input(input);
  ASSERT_FALSE(decoded);
  // The reported value is `2`, category's, not title's `1`.
  EXPECT_EQ(decoded.error(), "invalid type: integer `2`, expected a string");
}

// Array elements map by position: element 0 is category, element 9 is description, and an optional
// eleventh element is custom_data. Ten or eleven elements are accepted. Fewer give the "with 11
// elements" text, and more give "expected fewer elements".
TEST(DeserializeItemInput, ArrayForms) {
  auto strings = [](std::size_t n) {
    json array = json::array();
    for (std::size_t i = 0; i < n; ++i) array.push_back("f" + std::to_string(i));
    return array;
  };
  struct Case {
    json value;
    const char* error;
  };
  json eleventh_bad = strings(10);
  eleventh_bad.push_back(5);
  // Only five elements, but the null at index 2 is reported as a type error before the short
  // length is.
  json third_bad_and_short = strings(5);
  third_bad_and_short[2] = nullptr;
  // Twelve elements with a bad last one report the length, not the type.
  json long_with_bad_tail = strings(11);
  long_with_bad_tail.push_back(5);
  const Case cases[] = {
      {strings(10), nullptr},
      {strings(11), nullptr},
      {strings(0), "invalid length 0, expected struct ItemInput with 11 elements"},
      {strings(9), "invalid length 9, expected struct ItemInput with 11 elements"},
      {strings(12), "invalid length 12, expected fewer elements in array"},
      {eleventh_bad, "invalid type: integer `5`, expected a string"},
      {third_bad_and_short, "invalid type: null, expected a string"},
      {long_with_bad_tail, "invalid length 12, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto input = deserialize_item_input(c.value);
    if (c.error == nullptr) {
      ASSERT_TRUE(input) << input.error();
      EXPECT_EQ(input->category, "f0");
      EXPECT_EQ(input->description, "f9");
      // custom_data is "f10" only for the eleven-element form and empty for ten.
      EXPECT_EQ(input->custom_data, c.value.size() == 11 ? "f10" : "");
    } else {
      ASSERT_FALSE(input);
      EXPECT_EQ(input.error(), c.error);
    }
  }
}

// Any value other than an object or array is refused with "expected struct ItemInput". The value
// is described as elsewhere, with a string quoted.
TEST(DeserializeItemInput, OtherValuesNameTheRecord) {
  struct Case {
    json value;
    const char* error;
  };
  const Case cases[] = {
      {nullptr, "invalid type: null, expected struct ItemInput"},
      {false, "invalid type: boolean `false`, expected struct ItemInput"},
      {12, "invalid type: integer `12`, expected struct ItemInput"},
      {"x", "invalid type: string \"x\", expected struct ItemInput"},
  };
  for (const Case& c : cases) {
    auto input = deserialize_item_input(c.value);
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error(), c.error);
  }
}

}  // namespace
}  // namespace zk
