#include "shell/bridge/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shell/bridge/protocol.h"
#include "support/bridge_fakes.h"

namespace zk::shell {
namespace {

using test::Replies;
using test::Turns;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// A piece's body as the scheme handler reads it.
ByteArrayUpload::BodyReader body_of(std::string body) {
  auto rest = std::make_shared<std::string>(std::move(body));
  return [rest](std::span<std::uint8_t> into) -> Result<std::size_t> {
    const std::size_t n = std::min(into.size(), rest->size());
    std::copy_n(rest->begin(), n, into.begin());
    rest->erase(0, n);
    return n;
  };
}

// The router with the calls it handed to their commands, which the test answers.
class BridgeRouterTest : public ::testing::Test {
 public:  // the cases' actions drive it too
  struct Call {
    calls::InvokeRequest request;
    BridgeRouter::Reply reply;
  };
  using Kind = void (BridgeRouter::*)(std::string_view, std::unique_ptr<MessageReply>);

  // Sends a script message of `kind`; returns the index of its reply.
  std::size_t message(Kind kind, std::string_view text, bool with_key = true) {
    const std::size_t index = replies_.made();
    (bridge_.*kind)((with_key ? std::string(kKey) + "\n" : std::string()) + std::string(text),
                    replies_.message());
    return index;
  }
  std::size_t call(std::string_view text, bool with_key = true) {
    return message(&BridgeRouter::call, text, with_key);
  }
  std::size_t ask_piece(std::string_view token) {
    return message(&BridgeRouter::answer_piece, token);
  }
  std::size_t piece(std::string ticket, std::optional<std::uint64_t> part,
                    std::optional<std::uint64_t> offset, std::string body) {
    const std::size_t index = replies_.made();
    bridge_.piece({.ticket = std::move(ticket), .part = part, .offset = offset},
                  body_of(std::move(body)), replies_.piece());
    return index;
  }
  // Opens an upload of one byte array `bytes` of `length` and makes the call naming it, as the
  // page does; returns the upload's ticket. `call_reply` is the index of the call's reply.
  std::string upload(std::uint64_t length, std::size_t* call_reply = nullptr) {
    const std::size_t opened =
        message(&BridgeRouter::upload, "[[\"bytes\"," + std::to_string(length) + "]]");
    const std::string head = replies_.got(opened).value_or("");
    EXPECT_TRUE(head.starts_with(kReplyValue)) << head;
    const std::string ticket = head.size() > 3 ? head.substr(2, head.size() - 3) : "";
    const std::size_t reply = call("\"add_file\"\n\"" + ticket + "\"\n{\"itemId\":1}\n");
    if (call_reply != nullptr) *call_reply = reply;
    return ticket;
  }
  // What the command of call `index` gets when it waits for its bytes.
  std::string bytes_of(std::size_t index) {
    auto bytes = calls_.at(index).request.binary_args.at("bytes")->whole();
    return bytes ? std::string(bytes->begin(), bytes->end()) : "failed: " + bytes.error();
  }

  Replies replies_;
  Turns turns_;
  std::vector<Call> calls_;
  BridgeRouter bridge_{std::string(kKey),
                       [this](calls::InvokeRequest request, BridgeRouter::Reply reply) {
                         calls_.push_back({std::move(request), std::move(reply)});
                       },
                       turns_.scheduler()};
};

TEST_F(BridgeRouterTest, ACallIsAnsweredOnItsMessageAndMalformedOnesAreRefused) {
  const std::size_t call = this->call("\"get_auth_state\"\n[]\n{\"a\":1}\n");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request.name, "get_auth_state");
  EXPECT_EQ(calls_[0].request.args_json, "{\"a\":1}");
  EXPECT_EQ(replies_.got(call), std::nullopt);
  calls_[0].reply({.ok = true, .json = "{\"has_password\":false}"});
  EXPECT_EQ(replies_.got(call), "1{\"has_password\":false}");

  struct Case {
    std::string message, reply;
  };
  for (const Case& c : {
           Case{"wrong\n\"get_auth_state\"\n[]\n{}\n",
                "0\"invalid bridge call: the invoke key does not match\""},
           Case{std::string(kKey) + "\n\"get_auth_state\"\n",
                "0\"invalid bridge call: incomplete header\""},
           Case{std::string(kKey) + "\n7\n[]\n{}\n",
                "0\"invalid bridge call: command name is not a string\""},
       }) {
    EXPECT_EQ(replies_.got(this->call(c.message, false)), c.reply) << c.message;
  }
  EXPECT_EQ(calls_.size(), 1u);
}

// A long answer is replied with its kind and a token; its text then goes piece by piece, the
// pieces together being the answer exactly.
TEST_F(BridgeRouterTest, ALongAnswerGoesInPieces) {
  for (const bool ok : {true, false}) {
    calls_.clear();
    const std::size_t call = this->call("\"list_items\"\n[]\n{}\n");
    const std::string long_text = "\"" + std::string(kAnswerPiece + kAnswerPiece / 2, 'q') + "\"";
    calls_.at(0).reply({.ok = ok, .json = long_text});
    const std::string head = replies_.got(call).value_or("");
    ASSERT_EQ(head.substr(0, 2), (std::string{kReplyPieces, ok ? kReplyValue : kReplyError}));
    std::string joined;
    for (;;) {
      const std::size_t ask = ask_piece(head.substr(2));
      turns_.turn();
      const std::string got = replies_.got(ask).value_or("(none)");
      ASSERT_LE(got.size(), kAnswerPiece);
      if (got.empty()) break;
      joined += got;
    }
    EXPECT_EQ(joined, long_text);
  }
}

// A command that writes its answer as it goes has the relay reading it before it ends; one
// that fails on the way fails the pieces still to come.
TEST_F(BridgeRouterTest, AGrowingAnswerStartsBeforeItsCommandEnds) {
  for (const bool fails : {false, true}) {
    calls_.clear();
    const std::size_t call = this->call("\"list_items\"\n[]\n{}\n");
    GrowingText& text = *calls_.at(0).request.answer_text;
    const std::string whole = "[" + std::string(2 * kAnswerPiece, '1') + "]";
    const std::span<char> room = text.open(whole.size());
    std::copy(whole.begin(), whole.end(), room.begin());
    text.ready(kAnswerPiece + 5);
    turns_.turn();
    const std::string head = replies_.got(call).value_or("");
    ASSERT_EQ(head.substr(0, 2), (std::string{kReplyPieces, kReplyValue})) << head;
    const std::string token = head.substr(2);
    const std::size_t first = ask_piece(token);
    const std::size_t second = ask_piece(token);
    EXPECT_EQ(replies_.got(first), whole.substr(0, kAnswerPiece));
    EXPECT_EQ(replies_.got(second), whole.substr(kAnswerPiece, 5));
    const std::size_t third = ask_piece(token);
    EXPECT_EQ(replies_.got(third), std::nullopt);
    if (fails) {
      calls_.at(0).reply({.ok = false, .json = "\"the database is busy\""});
      EXPECT_EQ(replies_.got(third), "error: the database is busy");
    } else {
      text.ready(whole.size());
      calls_.at(0).reply({.ok = true, .json = ""});
      turns_.turn();
      EXPECT_EQ(replies_.got(third), whole.substr(kAnswerPiece + 5));
    }
  }
}

// The arrays' pieces come as POSTs under the upload's ticket, in any order, each only
// acknowledged; the call's answer goes on the reply to the call's own message.
TEST_F(BridgeRouterTest, AnUploadsPiecesMakeTheArraysAndTheCallIsAnsweredOnItsMessage) {
  std::size_t call = 0;
  const std::string ticket = upload(10, &call);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request.args_json, "{\"itemId\":1}");
  EXPECT_EQ(replies_.got(piece(ticket, 0, 5, "56789")), "202");
  EXPECT_EQ(replies_.got(piece("f00d", 0, 0, "01234")),
            "422 \"invalid bridge call: no call is waiting for these bytes\"");
  EXPECT_EQ(replies_.got(piece(ticket, 0, 0, "01234")), "202");
  EXPECT_EQ(bytes_of(0), "0123456789");
  // A piece more, once the command has every byte, belongs to no call and changes nothing.
  EXPECT_EQ(replies_.got(piece(ticket, 0, 0, "x")),
            "422 \"invalid bridge call: no call is waiting for these bytes\"");
  EXPECT_EQ(replies_.got(call), std::nullopt);
  calls_[0].reply({.ok = true, .json = "{\"id\":3}"});
  EXPECT_EQ(replies_.got(call), "1{\"id\":3}");
}

// The pieces and the call travel apart: bytes that all came before the call named their
// upload are still its, once; a call naming no open upload is refused.
TEST_F(BridgeRouterTest, AnUploadEndedBeforeItsCallCameIsStillGivenToItOnce) {
  const std::string opened =
      replies_.got(message(&BridgeRouter::upload, "[[\"bytes\",3]]")).value();
  const std::string ticket = opened.substr(2, opened.size() - 3);
  EXPECT_EQ(replies_.got(piece(ticket, 0, 0, "abc")), "202");
  const std::string named = "\"add_file\"\n\"" + ticket + "\"\n{}\n";
  call(named);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(bytes_of(0), "abc");
  EXPECT_EQ(replies_.got(call(named)),
            "0\"invalid bridge call: no upload " + ticket + " is open\"");
  EXPECT_EQ(calls_.size(), 1u);
  // One the page gave up on before its call came fails that call's command at once.
  const std::string dropped_head =
      replies_.got(message(&BridgeRouter::upload, "[[\"bytes\",3]]")).value();
  const std::string dropped = dropped_head.substr(2, dropped_head.size() - 3);
  message(&BridgeRouter::drop, dropped);
  call("\"add_file\"\n\"" + dropped + "\"\n{}\n");
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(bytes_of(1), "failed: invalid bridge call: the page could not send the bytes");
  // What is wrong with the arrays of an upload is its reply.
  for (const auto& [list, error] : {
           std::pair{"{}", "byte-array list is malformed"},
           std::pair{"[[\"b\",1],[\"b\",2]]", "byte array `b` given twice"},
       }) {
    EXPECT_EQ(replies_.got(message(&BridgeRouter::upload, list)),
              "0\"invalid bridge call: " + std::string(error) + "\"")
        << list;
  }
}

// However the bytes stop, the command waiting for them is told at once, and stores nothing.
TEST_F(BridgeRouterTest, ACommandWhoseBytesWillNotComeIsToldAtOnce) {
  struct Case {
    const char* what;
    std::function<void(BridgeRouterTest&, const std::string& ticket)> stop;
    std::string command_gets;
  };
  for (const Case& c : {
           Case{"a piece past the array's end",
                [](BridgeRouterTest&t, const std::string&ticket) {
                  EXPECT_EQ(t.replies_.got(t.piece(ticket, 0, 4, std::string(20, 'x'))),
                            "422 \"invalid bridge call: piece beyond the end of its byte array\"");
                },
                "invalid bridge call: piece beyond the end of its byte array"},
           Case{"a piece without its place",
                [](BridgeRouterTest&t, const std::string&ticket) {
                  t.piece(ticket, std::nullopt, 0, "0123456789");
                },
                "invalid bridge call: a piece without its place"},
           Case{"the page could not send them",
                [](BridgeRouterTest&t, const std::string&ticket) {
                  EXPECT_EQ(t.replies_.got(t.message(&BridgeRouter::drop, ticket)), "");
                },
                "invalid bridge call: the page could not send the bytes"},
           Case{"the page went away",
                [](BridgeRouterTest&t, const std::string&) { t.bridge_.page_changed(); },
                "invalid bridge call: the page went away"},
       }) {
    calls_.clear();
    const std::string ticket = upload(10);
    ASSERT_EQ(replies_.got(piece(ticket, 0, 0, "0123")), "202");
    c.stop(*this, ticket);
    EXPECT_EQ(bytes_of(0), "failed: " + c.command_gets) << c.what;
    // The command's answer finds no upload: nothing more goes to the page.
    calls_[0].reply({.ok = false, .json = "\"late\""});
    EXPECT_EQ(replies_.got(piece(ticket, 0, 4, "456789")),
              "422 \"invalid bridge call: no call is waiting for these bytes\"")
        << c.what;
  }
}

// A command that fails before all its bytes came is answered at once; the rest are not wanted.
TEST_F(BridgeRouterTest, ACommandThatFailsEarlyIsAnsweredAtOnce) {
  std::size_t call = 0;
  const std::string ticket = upload(10, &call);
  calls_[0].reply({.ok = false, .json = "\"invalid args `itemId`\""});
  EXPECT_EQ(replies_.got(call), "0\"invalid args `itemId`\"");
  EXPECT_EQ(replies_.got(piece(ticket, 0, 0, "01234")),
            "422 \"invalid bridge call: no call is waiting for these bytes\"");
}

}  // namespace
}  // namespace zk::shell
