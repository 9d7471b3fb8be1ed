#include "shell/bridge/call_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "support/byte_arrays.h"

namespace zk::shell {
namespace {

using test::contents;

Bytes wire(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string_view text_of(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A message that carries its whole call.
Result<calls::InvokeRequest> whole(std::string_view message) {
  auto call = read_message_call(message);
  if (!call) return std::unexpected(call.error());
  if (call->ticket) return fail("went on as an upload");
  return std::move(call->request);
}

TEST(BridgeCall, PlainCall) {
  auto call = whole("\"get_item\"\n[]\n{\"id\":7}\n");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "get_item");
  EXPECT_EQ(call->args_json, "{\"id\":7}");
  EXPECT_TRUE(call->binary_args.empty());
}

TEST(BridgeCall, ByteArraysFollowTheHeaderInOrder) {
  Bytes message = wire(
      "\"add_file\"\n[[\"bytes\",3],[\"more\",0],[\"tail\",2]]\n"
      "{\"itemId\":1,\"fileName\":\"a\\nb.txt\"}\n");
  for (std::uint8_t byte : {0x00, 0x0a, 0xff, 0x7b, 0x0a}) message.push_back(byte);
  auto call = whole(text_of(message));
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "add_file");
  EXPECT_EQ(call->args_json, "{\"itemId\":1,\"fileName\":\"a\\nb.txt\"}");
  EXPECT_EQ(contents(call->binary_args.at("bytes")), (Bytes{0x00, 0x0a, 0xff}));
  EXPECT_EQ(contents(call->binary_args.at("more")), Bytes{});
  EXPECT_EQ(contents(call->binary_args.at("tail")), (Bytes{0x7b, 0x0a}));
}

TEST(BridgeCall, NameWithEscapesAndEmptyArgs) {
  auto call = whole("\"plugin:window|close\\u0000\"\n[]\n\n");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, std::string("plugin:window|close\0", 20));
  EXPECT_EQ(call->args_json, "{}");
}

TEST(BridgeCall, MalformedCallsAreRefused) {
  struct Case {
    std::string_view wire, error;
  };
  for (const Case& c : {
           Case{"", "incomplete header"},
           Case{"\"x\"\n[]\n{}", "incomplete header"},
           Case{"x\n[]\n{}\n", "command name is not a string"},
           Case{"5\n[]\n{}\n", "command name is not a string"},
           Case{"\"x\"\n{}\n{}\n", "byte-array list is malformed"},
           Case{"\"x\"\n[[\"b\",-1]]\n{}\n", "byte-array list is malformed"},
           Case{"\"x\"\n[[\"b\",1.5]]\n{}\n", "byte-array list is malformed"},
           Case{"\"x\"\n[[\"b\"]]\n{}\n", "byte-array list is malformed"},
           Case{"\"x\"\n[[1,1]]\n{}\nA", "byte-array list is malformed"},
           Case{"\"x\"\n[[\"b\",4]]\n{}\nabc", "byte array longer than the call"},
           Case{"\"x\"\n[[\"b\",18446744073709551615]]\n{}\nabc",
                "byte array longer than the call"},
           // A declared length far beyond the message costs no memory.
           Case{"\"x\"\n[[\"b\",1099511627776]]\n{}\nab", "byte array longer than the call"},
           // Some of the bytes with the header: the rest may not follow as an upload.
           Case{"\"x\"\n[[\"b\",2]]\n{}\na", "byte array longer than the call"},
           Case{"\"x\"\n[[\"b\",1],[\"b\",1]]\n{}\nab", "byte array `b` given twice"},
           Case{"\"x\"\n[[\"b\",1]]\n{}\nab", "trailing bytes after the byte arrays"},
           Case{"\"x\"\n[]\n{}\nextra", "trailing bytes after the byte arrays"},
       }) {
    auto call = whole(c.wire);
    ASSERT_FALSE(call) << c.wire;
    EXPECT_EQ(call.error(), "invalid bridge call: " + std::string(c.error)) << c.wire;
  }
}

// The window's way: the arrays' list opens an upload, its bytes come as pieces, and the call
// names the upload's ticket in place of the list.
TEST(MessageCall, ACallNamingAnUploadTakesItsArrays) {
  auto declared = read_byte_array_list("[[\"bytes\",5],[\"none\",0],[\"tail\",1]]");
  ASSERT_TRUE(declared) << declared.error();
  auto upload = ByteArrayUpload::open(*declared);
  ASSERT_TRUE(upload) << upload.error();
  for (const auto& [part, offset, bytes] :
       {std::tuple{std::size_t{2}, 0, "!"}, std::tuple{std::size_t{0}, 3, "de"},
        std::tuple{std::size_t{0}, 0, "abc"}}) {
    EXPECT_FALSE(upload->complete());
    const std::string_view piece(bytes);
    auto room = upload->room(part, static_cast<std::uint64_t>(offset), piece.size());
    ASSERT_TRUE(room) << room.error();
    std::copy(piece.begin(), piece.end(), room->begin());
    ASSERT_TRUE(upload->wrote(piece.size()));
  }
  ASSERT_TRUE(upload->complete());
  auto call = read_message_call("\"add_file\"\n\"t1\"\n{\"itemId\":2}\n");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->ticket, "t1");
  EXPECT_TRUE(call->request.binary_args.empty());
  calls::InvokeRequest request = std::move(call->request);
  upload->give_to(request);
  EXPECT_EQ(request.name, "add_file");
  EXPECT_EQ(request.args_json, "{\"itemId\":2}");
  EXPECT_EQ(contents(request.binary_args.at("bytes")), wire("abcde"));
  EXPECT_TRUE(contents(request.binary_args.at("none")).empty());
  EXPECT_EQ(contents(request.binary_args.at("tail")), wire("!"));

  // Only empty arrays: the call is whole with its header, so no bytes are asked for.
  auto empty = whole("\"x\"\n[[\"b\",0]]\n{}\n");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(contents(empty->binary_args.at("b")).empty());
}

TEST(InvokeKey, MessagesWithoutTheKeyAreRefused) {
  const std::string key = make_invoke_key();
  // The result views into the message, so the message must outlive it.
  const std::string keyed = key + "\n\"x\"\n[]\n{}\n";
  auto stripped = strip_invoke_key(keyed, key);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(*stripped, "\"x\"\n[]\n{}\n");

  std::string wrong = key;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  for (const std::string& message :
       {wrong + "\n\"x\"\n[]\n{}\n", key.substr(1) + "\n\"x\"\n[]\n{}\n", key + "0\n\"x\"\n",
        std::string("\n\"x\"\n[]\n{}\n"), key}) {
    auto refused = strip_invoke_key(message, key);
    ASSERT_FALSE(refused) << message;
    EXPECT_EQ(refused.error(), "invalid bridge call: the invoke key does not match");
  }
}

TEST(InvokeKey, FreshPerRun) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    const std::string key = make_invoke_key();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 20u);
}

TEST(Replies, EncodeSuccessAndError) {
  EXPECT_EQ(encode_message_reply({.ok = true, .json = "{\"has_password\":false}"}),
            "1{\"has_password\":false}");
  EXPECT_EQ(encode_message_reply(error_response("应用未解锁")), "0\"应用未解锁\"");
  // Text that is not UTF-8 still gives valid JSON rather than an exception.
  EXPECT_EQ(error_response("bad \xff byte").json, "\"bad \xEF\xBF\xBD byte\"");
  EXPECT_EQ(not_found_text("nope"), "Command nope not found");
}

}  // namespace
}  // namespace zk::shell
