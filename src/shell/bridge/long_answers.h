// Large answers the relay takes from the window piece by piece, by token: whole, or still being
// written by their command. A single JavaScript string of a data URL or a long list would hold
// the window's main loop for as long as its conversion takes; a piece of at most kAnswerPiece
// bytes, cut on a character boundary, takes a few milliseconds. Requests for pieces the text has
// not reached yet wait, in order, until it grows, and one piece is converted per turn of the
// main loop, so a burst of waiting requests does not hold the window either. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/growing_text.h"
#include "shell/bridge/protocol.h"
#include "shell/bridge/replies.h"

namespace zk::shell {

class LongAnswers {
 public:
  // Asks the main loop to call the given function on a later turn.
  using Scheduler = std::function<void(std::function<void()>)>;

  explicit LongAnswers(Scheduler schedule) : schedule_(std::move(schedule)) {}
  LongAnswers(const LongAnswers&) = delete;
  LongAnswers& operator=(const LongAnswers&) = delete;
  ~LongAnswers();

  // The relay will ask for the pieces of `text` under `token`.
  void add(std::uint64_t token, std::shared_ptr<GrowingText> text);
  // A request for the next piece of the answer `token_text` names; the empty piece after the
  // last one (or for a token that is not known) tells the relay the answer is complete.
  void ask(std::string_view token_text, std::unique_ptr<MessageReply> to);
  // Gives waiting requests what the text now holds.
  void serve(std::uint64_t token);
  // The pieces not yet given fail with `why` (the command failed after starting its text), and
  // so does every later request for them, however many the relay had under way.
  void fail(std::uint64_t token, std::string why);
  // The page went away.
  void clear() { answers_.clear(); }

 private:
  struct Answer {
    std::shared_ptr<GrowingText> text;  // let go once it has failed
    std::size_t sent = 0;
    std::optional<std::string> failed;
    std::deque<std::unique_ptr<MessageReply>> waiting;
  };
  Scheduler schedule_;
  std::map<std::uint64_t, Answer> answers_;
  // Cleared when this goes: later turns of the main loop check it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zk::shell
