#include "shell/bridge/long_answers.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace zk::shell {
namespace {

// The end of the longest prefix of `text` from `from` that holds at most `size` bytes and ends
// on a character boundary.
std::size_t piece_end(std::string_view text, std::size_t from, std::size_t size) {
  std::size_t end = std::min(text.size(), from + size);
  while (end > from && end < text.size() &&
         (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
    --end;
  }
  return end;
}

}  // namespace

LongAnswers::~LongAnswers() { *alive_ = false; }

void LongAnswers::add(std::uint64_t token, std::shared_ptr<GrowingText> text) {
  answers_.emplace(token, Answer{std::move(text)});
}

void LongAnswers::ask(std::string_view token_text, std::unique_ptr<MessageReply> to) {
  std::uint64_t token = 0;
  const auto [end, ec] =
      std::from_chars(token_text.data(), token_text.data() + token_text.size(), token);
  auto found = ec == std::errc() && end == token_text.data() + token_text.size()
                   ? answers_.find(token)
                   : answers_.end();
  if (found == answers_.end()) {
    to->text(std::string());
    return;
  }
  found->second.waiting.push_back(std::move(to));
  serve(token);
}

void LongAnswers::serve(std::uint64_t token) {
  auto found = answers_.find(token);
  if (found == answers_.end()) return;
  Answer& answer = found->second;
  bool converted = false;
  while (!answer.waiting.empty()) {
    MessageReply& to = *answer.waiting.front();
    if (answer.failed) {
      to.error(*answer.failed);
      answer.waiting.pop_front();
      continue;
    }
    const GrowingText::Look text = answer.text->look();
    if (const std::size_t stop = piece_end(text.text, answer.sent, kAnswerPiece);
        stop > answer.sent) {
      if (converted) {
        schedule_([this, alive = alive_, token] {
          if (*alive) serve(token);
        });
        return;
      }
      converted = true;
      // The piece goes as a view of the answer's text: only the conversion to JavaScript
      // copies it.
      to.view(text.text.substr(answer.sent, stop - answer.sent));
      answer.sent = stop;
    } else if (text.complete) {
      to.text(std::string());
    } else {
      return;  // until the text grows
    }
    answer.waiting.pop_front();
  }
  // A failed answer stays to fail the requests still on their way; the page's next load clears
  // it.
  if (answer.failed) return;
  const GrowingText::Look text = answer.text->look();
  if (text.complete && answer.sent == text.text.size()) answers_.erase(found);
}

void LongAnswers::fail(std::uint64_t token, std::string why) {
  auto found = answers_.find(token);
  if (found == answers_.end()) return;
  found->second.failed = std::move(why);
  found->second.text.reset();
  serve(token);
}

}  // namespace zk::shell
