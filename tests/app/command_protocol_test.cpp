// The command protocol as the page sees it, through the test host: reply kinds, error strings,
// argument framing of the record decoders, byte lists sent as JSON arrays, and the host's own
// routes.
#include <gtest/gtest.h>

#include <string>

#include "host_helpers.h"

namespace zk::test {
namespace {

// One complete ItemInput as the page sends it; custom_data is itself a JSON string, not an object.
constexpr const char* kItemInput =
    R"({"category":"photo","title":"t","subtitle":"","issuer":"","level":"","holder":"",)"
    R"("participants":"","period_start":"","period_end":"","description":"d",)"
    R"("custom_data":"{}"})";

// Each test starts a fresh test host and unlocks it with open_vault, so that commands needing the
// data key can run.
class CommandProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.running()) << host_.startup_error();
    ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  }

  // Wraps kItemInput in an input argument and returns the new id read from the reply.
  std::int64_t create_item() {
    auto reply = host_.invoke("create_item", std::string(R"({"input":)") + kItemInput + "}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    // Exactly one key, never the whole item.
    EXPECT_TRUE(reply.body.starts_with(R"({"id":)")) << reply.body;
    auto value = reply_json(reply);
    EXPECT_EQ(value.size(), 1u);
    return value["id"].get<std::int64_t>();
  }

  TestHost host_;
};

TEST_F(CommandProtocolTest, UnknownNamesAreNotFoundAndWindowCommandsAreNoOps) {
  // Names must match exactly: a changed capital letter, a trailing space or an empty name each
  // give 404 with the name quoted in the message.
  for (const char* name : {"Get_auth_state", "get_auth_state ", "nothing", ""}) {
    auto reply = host_.invoke(name);
    EXPECT_EQ(reply.status, 404) << name;
    EXPECT_EQ(reply_json(reply), "Command " + std::string(name) + " not found");
  }
  // Window plugin commands answer 200 with a null body and do nothing.
  for (const char* name : {"plugin:window|minimize", "plugin:window|start_dragging"}) {
    auto reply = host_.invoke(name);
    EXPECT_EQ(reply.status, 200) << name;
    EXPECT_EQ(reply.body, "null");
  }
  // An invoke body without a command name, or one that is not an object, is a bad request.
  EXPECT_EQ(host_.post("/invoke", R"({"args":{}})").status, 400);
  EXPECT_EQ(host_.post("/invoke", "[]").status, 400);
}

TEST_F(CommandProtocolTest, ItemRepliesAreCompactAndSearchIsOptional) {
  const std::int64_t id = create_item();
  // Replies keep field order, with id first and category next.
  const auto one = host_.invoke("get_item", "{\"id\":" + std::to_string(id) + "}");
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_TRUE(one.body.starts_with(R"({"id":)" + std::to_string(id) + R"(,"category":"photo",)"))
      << one.body;
  // Dumping the parsed body again gives the same text, so the reply carries no extra whitespace.
  EXPECT_EQ(one.body, nlohmann::ordered_json::parse(one.body).dump());  // compact
  // Leaving search out, passing null or passing a matching string all return the same single item;
  // an unknown key such as extra is ignored.
  for (const char* args : {R"({"category":"photo"})", R"({"category":"photo","search":null})",
                           R"({"category":"photo","search":"t","extra":[1,2]})"}) {
    auto reply = host_.invoke("list_items", args);
    ASSERT_EQ(reply.status, 200) << args << reply.body;
    EXPECT_EQ(reply.body, "[" + one.body + "]") << args;
  }
  // A wrongly typed argument is refused with the argument name and command name, followed by the
  // decoder's own message.
  EXPECT_EQ(expect_error(host_.invoke("list_items", R"({"category":"photo","search":1})")),
            "invalid args `search` for command `list_items`: invalid type: integer `1`, expected "
            "a string");
  EXPECT_EQ(expect_ok(host_.invoke("list_items", R"({"category":"credential"})")),
            nlohmann::json::array());
  EXPECT_EQ(expect_ok(host_.invoke("get_item", "{\"id\":" + std::to_string(id) + "}"))["title"],
            "t");
  // An id sent as a string is not turned into a number.
  EXPECT_EQ(expect_error(host_.invoke("get_item", R"({"id":"1"})")),
            "invalid args `id` for command `get_item`: invalid type: string \"1\", expected i64");
  EXPECT_TRUE(
      expect_ok(host_.invoke("delete_item", "{\"id\":" + std::to_string(id) + "}")).is_null());
}

TEST_F(CommandProtocolTest, RecordDecoderFaultsAreFramedWithTheirArgument) {
  // A record that lacks a required field reports that field by name.
  EXPECT_EQ(expect_error(host_.invoke("create_item", R"({"input":{"title":"x"}})")),
            "invalid args `input` for command `create_item`: missing field `category`");
  EXPECT_EQ(expect_error(host_.invoke("create_item", R"({"input":null})")),
            "invalid args `input` for command `create_item`: invalid type: null, expected struct "
            "ItemInput");
  // An array is checked against the struct's element count, so an empty one fails on length.
  EXPECT_EQ(expect_error(host_.invoke("update_item", R"({"id":1,"input":[]})")),
            "invalid args `input` for command `update_item`: invalid length 0, expected struct "
            "ItemInput with 11 elements");
  EXPECT_EQ(expect_error(host_.invoke("save_custom_field", R"({"def":5})")),
            "invalid args `def` for command `save_custom_field`: invalid type: integer `5`, "
            "expected struct CustomFieldDef");
  // A complete definition saves, and it is listed back under its category.
  EXPECT_TRUE(expect_ok(host_.invoke("save_custom_field",
                                     R"({"def":{"category":"photo","field_key":"k","label":"L",)"
                                     R"("field_type":"text"}})"))
                  .is_null());
  auto fields = expect_ok(host_.invoke("list_custom_fields", R"({"category":"photo"})"));
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0]["field_key"], "k");
}

TEST_F(CommandProtocolTest, AttachmentBytesAsJsonArrayRoundTrip) {
  const std::int64_t id = create_item();
  const std::string item = std::to_string(id);
  // A missing itemId is framed as that argument, with the decoder's wording after the framing.
  EXPECT_EQ(expect_error(host_.invoke("add_file", R"({"fileName":"a.txt","bytes":[1]})")),
            "invalid args `itemId` for command `add_file`: command add_file missing required key "
            "itemId");
  // Each byte must fit in u8, so a value of 256 fails the whole call.
  EXPECT_EQ(expect_error(host_.invoke(
                "add_file", "{\"itemId\":" + item + R"(,"fileName":"a.txt","bytes":[1,256]})")),
            "invalid args `bytes` for command `add_file`: invalid value: integer `256`, expected "
            "u8");
  // Nothing was written by the refused calls.
  EXPECT_EQ(expect_ok(host_.invoke("list_files", "{\"itemId\":" + item + "}")),
            nlohmann::json::array());

  // Bytes go as a JSON array of integers, and the reply is the stored file record with its name
  // and size.
  auto file = expect_ok(host_.invoke(
      "add_file", "{\"itemId\":" + item + R"(,"fileName":"a.txt","bytes":[104,105]})"));
  EXPECT_EQ(file["file_name"], "a.txt");
  EXPECT_EQ(file["file_size"], 2);
  const std::string file_id = std::to_string(file["id"].get<std::int64_t>());
  // The stored bytes come back as a data URL with a text/plain type.
  EXPECT_EQ(expect_ok(host_.invoke("read_file_base64", "{\"fileId\":" + file_id + "}")),
            "data:text/plain;base64,aGk=");

  // host_.opened() lists the paths the host was asked to open.
  EXPECT_TRUE(expect_ok(host_.invoke("open_file", "{\"fileId\":" + file_id + "}")).is_null());
  auto opened = expect_ok(host_.opened());
  ASSERT_EQ(opened.size(), 1u);
  // The opened path ends with an underscore and the original file name, so something comes before
  // the name.
  EXPECT_TRUE(opened[0].get<std::string>().ends_with("_a.txt")) << opened;
  EXPECT_TRUE(expect_ok(host_.invoke("delete_file", "{\"fileId\":" + file_id + "}")).is_null());
}

TEST_F(CommandProtocolTest, FrontEndIsServedWithTheHostBridge) {
  // The index page carries the host's bridge script tag, and the bridge script itself is served
  // under the host's own route.
  auto index = host_.get("/");
  ASSERT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<script src=\"/__zandell_host/bridge.js\"></script>"),
            std::string::npos);
  auto bridge = host_.get("/__zandell_host/bridge.js");
  ASSERT_EQ(bridge.status, 200);
  EXPECT_NE(bridge.body.find("__ZANDELL__"), std::string::npos);
  // An unknown static path is 404.
  EXPECT_EQ(host_.get("/no/such/file").status, 404);
  // /dialogs takes only an array of paths: an object, or an array holding a number, is a bad
  // request.
  EXPECT_EQ(host_.post("/dialogs", R"({"not":"an array"})").status, 400);
  EXPECT_EQ(host_.post("/dialogs", R"([1])").status, 400);
}

}  // namespace
}  // namespace zk::test
