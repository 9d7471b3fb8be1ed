#include "shell/bridge/long_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/bridge_fakes.h"

namespace zk::shell {
namespace {

using test::Replies;
using test::Turns;

class LongAnswersTest : public ::testing::Test {
 protected:
  std::size_t ask(std::string_view token) {
    const std::size_t index = replies_.made();
    pieces_.ask(token, replies_.message());
    return index;
  }
  Replies replies_;
  Turns turns_;
  LongAnswers pieces_{turns_.scheduler()};
};

// Each piece ends on a character boundary and holds at most a piece's size; requests waiting
// together are given one converted piece per turn of the main loop, and the empty piece last.
TEST_F(LongAnswersTest, PiecesEndOnCharactersAndWaitingOnesGoOnePerTurn) {
  const std::string whole = std::string(kAnswerPiece - 1, 'a') + "密钥" + "bc";
  auto text = std::make_shared<GrowingText>();
  const std::span<char> room = text->open(whole.size());
  std::copy(whole.begin(), whole.end(), room.begin());
  pieces_.add(7, text);
  const std::size_t first = ask("7"), second = ask("7"), third = ask("7");
  text->ready(whole.size());
  pieces_.serve(7);
  EXPECT_EQ(replies_.got(first), whole.substr(0, kAnswerPiece - 1));
  EXPECT_EQ(replies_.got(second), std::nullopt);
  turns_.turn();
  EXPECT_EQ(replies_.got(second), "密钥bc");
  EXPECT_EQ(replies_.got(third), "");
  // Done with, the answer is gone: a request more is told it is complete.
  EXPECT_EQ(replies_.got(ask("7")), "");
}

TEST_F(LongAnswersTest, RequestsAheadOfAGrowingTextWaitForIt) {
  auto text = std::make_shared<GrowingText>();
  const std::string whole = "\"" + std::string(2 * kAnswerPiece, 'x') + "\"";
  const std::span<char> room = text->open(whole.size());
  std::copy(whole.begin(), whole.end(), room.begin());
  pieces_.add(3, text);
  const std::size_t first = ask("3"), second = ask("3");
  EXPECT_EQ(replies_.got(first), std::nullopt);
  text->ready(100);
  pieces_.serve(3);
  EXPECT_EQ(replies_.got(first), whole.substr(0, 100));
  EXPECT_EQ(replies_.got(second), std::nullopt);
  text->ready(whole.size());
  pieces_.serve(3);
  EXPECT_EQ(replies_.got(second), whole.substr(100, kAnswerPiece));
  const std::size_t third = ask("3");
  EXPECT_EQ(replies_.got(third), whole.substr(100 + kAnswerPiece));
  EXPECT_EQ(replies_.got(ask("3")), "");
}

// The relay keeps a few requests under way: those that reach the shell after the command
// failed must fail too, not read as the end of a complete answer.
TEST_F(LongAnswersTest, AFailedAnswerFailsTheRequestsWaitingAndThoseStillToCome) {
  auto text = std::make_shared<GrowingText>();
  const std::span<char> room = text->open(3 * kAnswerPiece);
  std::fill(room.begin(), room.end(), 'y');
  text->ready(kAnswerPiece);
  pieces_.add(5, text);
  EXPECT_EQ(replies_.got(ask("5"))->size(), kAnswerPiece);
  const std::size_t waiting = ask("5");
  pieces_.fail(5, "stopped halfway");
  EXPECT_EQ(replies_.got(waiting), "error: stopped halfway");
  EXPECT_EQ(replies_.got(ask("5")), "error: stopped halfway");
}

TEST_F(LongAnswersTest, AnUnknownOrMalformedTokenIsAnEmptyAnswer) {
  pieces_.add(1, std::make_shared<GrowingText>(std::string(kAnswerPiece + 1, 'z')));
  for (std::string_view token : {"2", "x", "", "1 ", "-1"}) {
    EXPECT_EQ(replies_.got(ask(token)), "") << token;
  }
}

}  // namespace
}  // namespace zk::shell
