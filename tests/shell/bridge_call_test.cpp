#include "shell/bridge_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace zk::shell {
namespace {

Bytes wire(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(BridgeCall, PlainCall) {
  auto call = parse_bridge_call(wire("\"get_item\"\n[]\n{\"id\":7}\n"));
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
  auto call = parse_bridge_call(message);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "add_file");
  EXPECT_EQ(call->args_json, "{\"itemId\":1,\"fileName\":\"a\\nb.txt\"}");
  EXPECT_EQ(call->binary_args.at("bytes"), (Bytes{0x00, 0x0a, 0xff}));
  EXPECT_EQ(call->binary_args.at("more"), Bytes{});
  EXPECT_EQ(call->binary_args.at("tail"), (Bytes{0x7b, 0x0a}));
}

TEST(BridgeCall, NameWithEscapesAndEmptyArgs) {
  auto call = parse_bridge_call(wire("\"plugin:window|close\\u0000\"\n[]\n\n"));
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
           Case{"\"x\"\n[[\"b\",1],[\"b\",1]]\n{}\nab", "byte array `b` given twice"},
           Case{"\"x\"\n[[\"b\",1]]\n{}\nab", "trailing bytes after the byte arrays"},
           Case{"\"x\"\n[]\n{}\nextra", "trailing bytes after the byte arrays"},
       }) {
    auto call = parse_bridge_call(wire(c.wire));
    ASSERT_FALSE(call) << c.wire;
    EXPECT_EQ(call.error(), "invalid bridge call: " + std::string(c.error)) << c.wire;
  }
}

// A body handed over in pieces of any size, the way a stream gives it.
BodyReader pieces_of(Bytes body, std::size_t piece, bool fail_at_end = false) {
  auto data = std::make_shared<Bytes>(std::move(body));
  auto at = std::make_shared<std::size_t>(0);
  return [=](std::uint8_t* into, std::size_t size) -> std::optional<std::size_t> {
    if (*at == data->size() && fail_at_end) return std::nullopt;
    const std::size_t n = std::min({size, piece, data->size() - *at});
    std::copy_n(data->data() + *at, n, into);
    *at += n;
    return n;
  };
}

TEST(BridgeCall, ReadsByteArraysStraightFromTheBodyInAnyPieces) {
  Bytes body = wire("\"add_file\"\n[[\"bytes\",300000],[\"tail\",2]]\n{\"itemId\":1}\n");
  Bytes big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  body.insert(body.end(), big.begin(), big.end());
  body.push_back(0x0a);
  body.push_back(0x7b);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, body.size()}) {
    auto call = read_bridge_call(pieces_of(body, piece));
    ASSERT_TRUE(call) << call.error() << " in pieces of " << piece;
    EXPECT_EQ(call->name, "add_file");
    EXPECT_EQ(call->args_json, "{\"itemId\":1}");
    EXPECT_EQ(call->binary_args.at("bytes"), big);
    EXPECT_EQ(call->binary_args.at("tail"), (Bytes{0x0a, 0x7b}));
  }
  // A stream that fails, before or after the call is complete, is no call.
  auto broken = read_bridge_call(pieces_of(wire("\"x\"\n[[\"b\",4]]\n{}\nab"), 3, true));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "invalid bridge call: the request body is unreadable");
  // A declared length far beyond the body costs no memory and is refused.
  auto huge = read_bridge_call(pieces_of(wire("\"x\"\n[[\"b\",1099511627776]]\n{}\nab"), 2));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "invalid bridge call: byte array longer than the call");
}

// The window's way: the three lines as one message, then the bytes in several requests.
TEST(BridgeCallReader, HeaderFirstThenByteArraysAcrossRequests) {
  BridgeCallReader reader;
  ASSERT_TRUE(reader.take(wire("\"add_file\"\n[[\"bytes\",5],[\"tail\",1]]\n{\"itemId\":2}\n")));
  EXPECT_TRUE(reader.wants_bytes());
  ASSERT_TRUE(reader.take(wire("abc")));
  ASSERT_TRUE(reader.take(wire("de")));
  EXPECT_TRUE(reader.wants_bytes());
  ASSERT_TRUE(reader.take(wire("!")));
  EXPECT_FALSE(reader.wants_bytes());
  auto call = reader.finish();
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->args_json, "{\"itemId\":2}");
  EXPECT_EQ(call->binary_args.at("bytes"), wire("abcde"));
  EXPECT_EQ(call->binary_args.at("tail"), wire("!"));

  // Only empty arrays: the call is whole with its header, so no bytes are asked for.
  BridgeCallReader empty;
  ASSERT_TRUE(empty.take(wire("\"x\"\n[[\"b\",0]]\n{}\n")));
  EXPECT_FALSE(empty.wants_bytes());
  EXPECT_TRUE(empty.finish());

  // Too many bytes in a later request, or the last request ending early, is no call, and an
  // error stays: nothing more is taken.
  BridgeCallReader over;
  ASSERT_TRUE(over.take(wire("\"x\"\n[[\"b\",2]]\n{}\n")));
  ASSERT_TRUE(over.take(wire("a")));
  auto refused = over.take(wire("bc"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid bridge call: trailing bytes after the byte arrays");
  EXPECT_FALSE(over.finish());
  // A call that wants bytes goes on as an upload, unless bytes came with its header.
  BridgeCallReader wanting;
  ASSERT_TRUE(wanting.take(wire("\"x\"\n[[\"b\",2]]\n{}\n")));
  EXPECT_TRUE(wanting.into_upload());
  BridgeCallReader started;
  ASSERT_TRUE(started.take(wire("\"x\"\n[[\"b\",2]]\n{}\na")));
  auto mixed = started.into_upload();
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error(), "invalid bridge call: byte arrays came with the header");
  BridgeCallReader short_;
  ASSERT_TRUE(short_.take(wire("\"x\"\n[[\"b\",2]]\n{}\na")));
  auto early = short_.finish();
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "invalid bridge call: byte array longer than the call");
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
