// The item and custom-field commands end to end: the real setup hook and dispatcher in the test
// host, spoken to over HTTP as the front end's bridge would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/host_client.h"

namespace zk {
namespace {

using nlohmann::json;

// Writes all eleven ItemInput fields as compact JSON, with the empty text in every field except
// category, title and custom_data. Tests erase fields from the parsed result to see how the host
// handles missing ones.
std::string input_json(const std::string& category, const std::string& title,
                       const std::string& custom_data = "{}") {
  json input = {{"category", category},
                {"title", title},
                {"subtitle", ""},
                {"issuer", ""},
                {"level", ""},
                {"holder", ""},
                {"participants", ""},
                {"period_start", ""},
                {"period_end", ""},
                {"description", ""},
                {"custom_data", custom_data}};
  return input.dump();
}

// Drives the item and custom-field commands through a running test host; each test gets its own
// TestHost.
class ItemHostTest : public ::testing::Test {
 protected:
  // Opening the vault first lets the item commands pass the unlock check. A host that failed to
  // start stops the test with its startup error.
  void SetUp() override {
    ASSERT_TRUE(host_.running()) << host_.startup_error();
    auto opened = host_.invoke("open_vault");
    ASSERT_EQ(opened.status, 200) << opened.body;
  }

  // The reply of a call that must succeed.
  std::string ok(std::string_view cmd, std::string_view args) {
    // A successful call answers status 200, with the command's JSON reply as the body.
    auto reply = host_.invoke(cmd, args);
    EXPECT_EQ(reply.status, 200) << cmd << " " << args << ": " << reply.body;
    return reply.body;
  }
  // The error text of a call that must fail.
  std::string error(std::string_view cmd, std::string_view args) {
    // A failed call answers 422, with the error message as a JSON string. Parsing without
    // exceptions yields a non-string for any other body, and that body is then returned raw so the
    // mismatch is visible.
    auto reply = host_.invoke(cmd, args);
    EXPECT_EQ(reply.status, 422) << cmd << " " << args << ": " << reply.body;
    json text = json::parse(reply.body, nullptr, false);
    return text.is_string() ? text.get<std::string>() : reply.body;
  }
  // The create reply is an object holding only the new id.
  std::int64_t create(const std::string& category, const std::string& title,
                      const std::string& custom_data = "{}") {
    json reply = json::parse(
        ok("create_item", R"({"input":)" + input_json(category, title, custom_data) + "}"));
    return reply.at("id").get<std::int64_t>();
  }
  std::vector<std::string> titles(const std::string& args) {
    std::vector<std::string> out;
    for (const json& item : json::parse(ok("list_items", args))) {
      out.push_back(item.at("title").get<std::string>());
    }
    return out;
  }

  test::TestHost host_;
};

// No vault is opened on this host, so every data command answers 422 with the locked-state text as
// a JSON string.
TEST(ItemHostLocked, CommandsWaitForTheUnlock) {
  test::TestHost host;
  ASSERT_TRUE(host.running()) << host.startup_error();
  for (auto [cmd, args] :
       {std::pair{"list_items", R"({"category":"photo"})"}, std::pair{"get_item", R"({"id":1})"},
        std::pair{"delete_item", R"({"id":1})"},
        std::pair{"list_custom_fields", R"({"category":"photo"})"},
        std::pair{"delete_custom_field", R"({"id":1,"category":"photo","fieldKey":"k"})"}}) {
    auto reply = host.invoke(cmd, args);
    EXPECT_EQ(reply.status, 422) << cmd;
    EXPECT_EQ(reply.body, "\"应用未解锁\"") << cmd;
  }
}

TEST_F(ItemHostTest, ItemsRoundTripWithTheirExactReplies) {
  // The title's quote and newline must come back escaped in the compact JSON reply.
  const std::string created =
      ok("create_item", R"({"input":)" + input_json("certificate", "奖状 \"一\"\n") + "}");
  const std::int64_t id = json::parse(created).at("id").get<std::int64_t>();
  // The create reply is exactly the id object, with no spaces and no other keys.
  EXPECT_EQ(created, "{\"id\":" + std::to_string(id) + "}");

  const std::string item = ok("get_item", "{\"id\":" + std::to_string(id) + "}");
  // Fields come out in declaration order with no spaces, so one prefix comparison checks both
  // order and escaping.
  EXPECT_TRUE(
      item.starts_with("{\"id\":" + std::to_string(id) +
                       R"(,"category":"certificate","title":"奖状 \"一\"\n","subtitle":"")"))
      << item;
  EXPECT_NE(item.find(R"("custom_data":"{}","created_at":")"), std::string::npos) << item;
  json parsed = json::parse(item);
  EXPECT_EQ(parsed.at("created_at"), parsed.at("updated_at"));

  // Without custom_data the item keeps the empty text.
  json bare = json::parse(input_json("certificate", "bare"));
  bare.erase("custom_data");
  // Without custom_data the input is still accepted, unlike a missing category.
  const std::int64_t bare_id =
      json::parse(ok("create_item", R"({"input":)" + bare.dump() + "}")).at("id");
  json listed = json::parse(ok("list_items", R"({"category":"certificate","search":"bare"})"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("id"), bare_id);
  EXPECT_EQ(listed[0].at("custom_data"), "");

  // Both update and delete reply with JSON null.
  EXPECT_EQ(ok("update_item", "{\"id\":" + std::to_string(id) + R"(,"input":)" +
                                  input_json("photo", "moved") + "}"),
            "null");
  // The update moved the item into the photo category.
  EXPECT_EQ(titles(R"({"category":"photo"})"), std::vector<std::string>{"moved"});
  EXPECT_EQ(ok("delete_item", "{\"id\":" + std::to_string(id) + "}"), "null");
  EXPECT_EQ(ok("list_items", R"({"category":"photo"})"), "[]");
}

TEST_F(ItemHostTest, ItemTexts) {
  // Get of a missing id gives the database layer's no-rows text and update gives the not-found
  // text, while delete of a missing id answers null as a success.
  EXPECT_EQ(error("get_item", R"({"id":424242})"), "Query returned no rows");
  EXPECT_EQ(error("update_item", R"({"id":424242,"input":)" + input_json("photo", "x") + "}"),
            "未找到该条目");
  EXPECT_EQ(ok("delete_item", R"({"id":424242})"), "null");
  json no_category = json::parse(input_json("photo", "x"));
  no_category.erase("category");
  no_category.erase("title");
  // The error names the argument and the command, and mentions only category although title was
  // erased too.
  EXPECT_EQ(error("create_item", R"({"input":)" + no_category.dump() + "}"),
            "invalid args `input` for command `create_item`: missing field `category`");
  EXPECT_EQ(error("create_item", R"({"input":null})"),
            "invalid args `input` for command `create_item`: invalid type: null, expected struct "
            "ItemInput");
  // An array is read as positional fields, so nine elements fail on length against the eleven
  // expected.
  EXPECT_EQ(error("create_item", R"({"input":["a","b","c","d","e","f","g","h","i"]})"),
            "invalid args `input` for command `create_item`: invalid length 9, expected struct "
            "ItemInput with 11 elements");
  json title_five = json::parse(input_json("photo", "x"));
  title_five["title"] = 5;
  // One field of the wrong type fails the whole input and names the expected type.
  EXPECT_EQ(error("update_item", R"({"id":1,"input":)" + title_five.dump() + "}"),
            "invalid args `input` for command `update_item`: invalid type: integer `5`, "
            "expected a string");
  // None of the rejected calls stored anything in photo.
  EXPECT_EQ(ok("list_items", R"({"category":"photo"})"), "[]");
}

TEST_F(ItemHostTest, SearchTrimsAndMatchesLikeTheList) {
  create("experience", "Summer Internship", R"({"company":"Acme"})");
  create("experience", "Volunteer");
  const auto all = titles(R"({"category":"experience"})");
  ASSERT_EQ(all.size(), 2u);
  // A null search behaves like an absent one.
  EXPECT_EQ(titles(R"({"category":"experience","search":null})"), all);
  EXPECT_EQ(titles(R"({"category":"experience","search":""})"), all);
  EXPECT_EQ(titles(R"({"category":"experience","search":"\u3000 \t"})"), all);
  EXPECT_EQ(titles(R"({"category":"experience","search":"%"})"), all);
  EXPECT_EQ(titles(R"({"category":"experience","search":"\u3000intern\u3000"})"),
            std::vector<std::string>{"Summer Internship"});
  // A key inside custom_data matches because the search runs over its raw JSON text.
  EXPECT_EQ(titles(R"({"category":"experience","search":"company"})"),
            std::vector<std::string>{"Summer Internship"});
}

TEST_F(ItemHostTest, CustomFieldsThroughTheHost) {
  EXPECT_EQ(ok("list_custom_fields", R"({"category":"photo"})"), "[]");
  // The object form may omit id and ignores the unknown key extra; the array form that follows is
  // positional, with null for id and options.
  EXPECT_EQ(
      ok("save_custom_field", R"({"def":{"category":"photo","field_key":"place","label":"地点",)"
                              R"("field_type":"select","options":["北京","上海"],"extra":1}})"),
      "null");
  EXPECT_EQ(ok("save_custom_field", R"({"def":[null,"photo","year","年份","number",null]})"),
            "null");
  // The expected text fixes the order and the exact layout, with options written as null when none
  // were given.
  const std::string listed = ok("list_custom_fields", R"({"category":"photo"})");
  json defs = json::parse(listed);
  ASSERT_EQ(defs.size(), 2u);
  const std::int64_t place = defs[0].at("id");
  EXPECT_EQ(listed, "[{\"id\":" + std::to_string(place) +
                        R"(,"category":"photo","field_key":"place","label":"地点",)"
                        R"("field_type":"select","options":["北京","上海"]},{"id":)" +
                        std::to_string(defs[1].at("id").get<std::int64_t>()) +
                        R"(,"category":"photo","field_key":"year","label":"年份",)"
                        R"("field_type":"number","options":null}])");

  // A second definition with an existing category and field_key fails on the unique constraint,
  // and the database text is passed through.
  EXPECT_EQ(
      error("save_custom_field",
            R"({"def":{"category":"photo","field_key":"place","label":"x","field_type":"t"}})"),
      "UNIQUE constraint failed: custom_field_defs.category, custom_field_defs.field_key");
  // An existing id saved under a different category is reported as not found.
  EXPECT_EQ(
      error("save_custom_field",
            R"({"def":{"id":)" + std::to_string(place) +
                R"(,"category":"portfolio","field_key":"place","label":"x","field_type":"t"}})"),
      "未找到自定义字段");
  // label is required in the object form.
  EXPECT_EQ(error("save_custom_field", R"({"def":{"category":"photo","field_key":"k"}})"),
            "invalid args `def` for command `save_custom_field`: missing field `label`");
  // The array form needs all six positional elements, so five fail on length.
  EXPECT_EQ(error("save_custom_field", R"({"def":[null,"photo","k","l","t"]})"),
            "invalid args `def` for command `save_custom_field`: invalid length 5, expected "
            "struct CustomFieldDef with 6 elements");

  const std::int64_t item = create("photo", "Trip", R"({"year":"2024","place":"北京"})");
  // Deleting a definition also drops its key from the custom_data of that category's items,
  // leaving the other keys and the item's updated_at as they were.
  EXPECT_EQ(ok("delete_custom_field",
               R"({"id":)" + std::to_string(place) + R"(,"category":"photo","fieldKey":"place"})"),
            "null");
  json got = json::parse(ok("get_item", "{\"id\":" + std::to_string(item) + "}"));
  EXPECT_EQ(got.at("custom_data"), R"({"year":"2024"})");
  EXPECT_EQ(got.at("created_at"), got.at("updated_at"));
  EXPECT_EQ(json::parse(ok("list_custom_fields", R"({"category":"photo"})")).size(), 1u);
}

}  // namespace
}  // namespace zk
