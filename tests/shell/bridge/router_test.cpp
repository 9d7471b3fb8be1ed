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

// The bridge with the calls it handed to their commands, which the test answers.
class BridgeCallsTest : public ::testing::Test {
 public:  // the cases' actions drive it too
  struct Call {
    InvokeRequest request;
    BridgeCalls::Reply reply;
  };

  // Sends a script message; returns the index of its reply.
  std::size_t message(std::string_view text, bool with_key = true) {
    const std::size_t index = replies_.made();
    bridge_.message((with_key ? std::string(kKey) + "\n" : std::string()) + std::string(text),
                    replies_.message());
    return index;
  }
  std::size_t piece(std::string ticket, std::optional<std::uint64_t> part,
                    std::optional<std::uint64_t> offset, std::string body) {
    const std::size_t index = replies_.made();
    bridge_.piece({.ticket = std::move(ticket), .part = part, .offset = offset},
                  body_of(std::move(body)), replies_.piece());
    return index;
  }
  // A call of `name` declaring one byte array `bytes` of `length`; returns its ticket.
  std::string upload(std::uint64_t length) {
    const std::size_t reply =
        message("\"add_file\"\n[[\"bytes\"," + std::to_string(length) + "]]\n{\"itemId\":1}\n");
    const std::string head = replies_.got(reply).value_or("");
    EXPECT_TRUE(head.starts_with(kReplyUpload)) << head;
    return head.substr(1);
  }
  // What the command of call `index` gets when it waits for its bytes.
  std::string bytes_of(std::size_t index) {
    auto bytes = calls_.at(index).request.binary_args.at("bytes")->whole();
    return bytes ? std::string(bytes->begin(), bytes->end()) : "failed: " + bytes.error();
  }

  Replies replies_;
  Turns turns_;
  std::vector<Call> calls_;
  BridgeCalls bridge_{std::string(kKey),
                      [this](InvokeRequest request, BridgeCalls::Reply reply) {
                        calls_.push_back({std::move(request), std::move(reply)});
                      },
                      turns_.scheduler()};
};

TEST_F(BridgeCallsTest, ACallIsAnsweredOnItsMessageAndMalformedOnesAreRefused) {
  const std::size_t call = message("\"get_auth_state\"\n[]\n{\"a\":1}\n");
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
    EXPECT_EQ(replies_.got(message(c.message, false)), c.reply) << c.message;
  }
  EXPECT_EQ(calls_.size(), 1u);
}

// A long answer is replied with its kind and a token; its text then goes piece by piece, the
// pieces together being the answer exactly.
TEST_F(BridgeCallsTest, ALongAnswerGoesInPieces) {
  for (const bool ok : {true, false}) {
    calls_.clear();
    const std::size_t call = message("\"list_items\"\n[]\n{}\n");
    const std::string long_text = "\"" + std::string(kAnswerPiece + kAnswerPiece / 2, 'q') + "\"";
    calls_.at(0).reply({.ok = ok, .json = long_text});
    const std::string head = replies_.got(call).value_or("");
    ASSERT_EQ(head.substr(0, 2), (std::string{kReplyPieces, ok ? kReplyValue : kReplyError}));
    std::string joined;
    for (;;) {
      const std::size_t ask = message(std::string(kPieceRequest) + head.substr(2));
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
TEST_F(BridgeCallsTest, AGrowingAnswerStartsBeforeItsCommandEnds) {
  for (const bool fails : {false, true}) {
    calls_.clear();
    const std::size_t call = message("\"list_items\"\n[]\n{}\n");
    GrowingText& text = *calls_.at(0).request.answer_text;
    const std::string whole = "[" + std::string(2 * kAnswerPiece, '1') + "]";
    const std::span<char> room = text.open(whole.size());
    std::copy(whole.begin(), whole.end(), room.begin());
    text.ready(kAnswerPiece + 5);
    turns_.turn();
    const std::string head = replies_.got(call).value_or("");
    ASSERT_EQ(head.substr(0, 2), (std::string{kReplyPieces, kReplyValue})) << head;
    const std::string token = head.substr(2);
    const std::size_t first = message(std::string(kPieceRequest) + token);
    const std::size_t second = message(std::string(kPieceRequest) + token);
    EXPECT_EQ(replies_.got(first), whole.substr(0, kAnswerPiece));
    EXPECT_EQ(replies_.got(second), whole.substr(kAnswerPiece, 5));
    const std::size_t third = message(std::string(kPieceRequest) + token);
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

// The arrays' pieces come as POSTs under the call's ticket, in any order; each is taken with a
// 202 but the one that completes the arrays, whose response is the call's answer.
TEST_F(BridgeCallsTest, AnUploadsPiecesMakeTheArraysAndTheLastOneTakesTheAnswer) {
  const std::string ticket = upload(10);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request.args_json, "{\"itemId\":1}");
  EXPECT_EQ(replies_.got(piece(ticket, 0, 5, "56789")), "202");
  EXPECT_EQ(replies_.got(piece("f00d", 0, 0, "01234")),
            "422 \"invalid bridge call: no call is waiting for these bytes\"");
  const std::size_t last = piece(ticket, 0, 0, "01234");
  EXPECT_EQ(replies_.got(last), std::nullopt);
  EXPECT_EQ(bytes_of(0), "0123456789");
  // A piece more, once the command has every byte, belongs to no call and changes nothing.
  EXPECT_EQ(replies_.got(piece(ticket, 0, 0, "x")),
            "422 \"invalid bridge call: no call is waiting for these bytes\"");
  calls_[0].reply({.ok = true, .json = "{\"id\":3}"});
  EXPECT_EQ(replies_.got(last), "200 {\"id\":3}");
}

// However the bytes stop, the command waiting for them is told at once, and stores nothing.
TEST_F(BridgeCallsTest, ACommandWhoseBytesWillNotComeIsToldAtOnce) {
  struct Case {
    const char* what;
    std::function<void(BridgeCallsTest&, const std::string& ticket)> stop;
    std::string command_gets;
  };
  for (const Case& c : {
           Case{"a piece past the array's end",
                [](BridgeCallsTest&t, const std::string&ticket) {
                  EXPECT_EQ(t.replies_.got(t.piece(ticket, 0, 4, std::string(20, 'x'))),
                            "422 \"invalid bridge call: piece beyond the end of its byte array\"");
                },
                "invalid bridge call: piece beyond the end of its byte array"},
           Case{"a piece without its place",
                [](BridgeCallsTest&t, const std::string&ticket) {
                  t.piece(ticket, std::nullopt, 0, "0123456789");
                },
                "invalid bridge call: a piece without its place"},
           Case{"the page could not send them",
                [](BridgeCallsTest&t, const std::string&ticket) {
                  EXPECT_EQ(t.replies_.got(t.message(std::string(kDropRequest) + ticket)), "");
                },
                "invalid bridge call: the page could not send the bytes"},
           Case{"the page went away",
                [](BridgeCallsTest&t, const std::string&) { t.bridge_.page_changed(); },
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

// A command that fails before all its bytes came answers on the next piece to come.
TEST_F(BridgeCallsTest, ACommandThatFailsEarlyAnswersOnTheNextPiece) {
  const std::string ticket = upload(10);
  calls_[0].reply({.ok = false, .json = "\"invalid args `itemId`\""});
  EXPECT_EQ(replies_.got(piece(ticket, 0, 0, "01234")), "422 \"invalid args `itemId`\"");
}

}  // namespace
}  // namespace zk::shell
