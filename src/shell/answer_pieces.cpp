/*
 * Streams a growing answer text to the page in bounded pieces. add registers a text under a token,
 * ask queues a held reply for it, and serve answers the queued replies in order with the next
 * piece, the failure text, or an empty string once everything is sent. fail records a reason and
 * serves it to whoever waits. An answer is erased once it has failed or been sent in full.
 */
#include "shell/answer_pieces.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/main_loop_hop.h"

namespace zk::shell {
namespace {

// The end of the longest prefix of `text` from `from` that holds at most `size` bytes and ends
// on a character boundary.
std::size_t piece_end(std::string_view text, std::size_t from, std::size_t size) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx). For bytes 61 C3 A9 with from 0 and size
  // 2, end starts at 2, byte A9 is a continuation, so the piece is 1 byte. An end at the text's
  // current size is kept as it is.
  std::size_t end = std::min(text.size(), from + size);
  while (end > from && end < text.size() &&
         (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
    --end;
  }
  return end;
}

}  // namespace

// Hops posted by serve hold a copy of alive_, so they can see that the object is gone and skip the
// call.
AnswerPieces::~AnswerPieces() { *alive_ = false; }

void AnswerPieces::add(std::uint64_t token, std::shared_ptr<GrowingText> text) {
  answers_.emplace(token, Answer{std::move(text)});
}

void AnswerPieces::ask(std::string_view token_text, HeldReply to) {
  std::uint64_t token = 0;
  const auto [end, ec] =
      std::from_chars(token_text.data(), token_text.data() + token_text.size(), token);
  // A token that is not wholly decimal digits, such as "12x" or an empty text, is treated like an
  // unknown token and answered with an empty string.
  auto found = ec == std::errc() && end == token_text.data() + token_text.size()
                   ? answers_.find(token)
                   : answers_.end();
  if (found == answers_.end()) {
    return_text(to.js(), to.reply(), std::string());
    return;
  }
  found->second.waiting.push_back(std::move(to));
  serve(token);
}

void AnswerPieces::serve(std::uint64_t token) {
  auto found = answers_.find(token);
  if (found == answers_.end()) return;
  Answer& answer = found->second;
  bool converted = false;
  while (!answer.waiting.empty()) {
    const HeldReply& to = answer.waiting.front();
    const GrowingText::Look text = answer.text->look();
    if (answer.failed) {
      webkit_script_message_reply_return_error_message(to.reply(), answer.failed->c_str());
    } else if (const std::size_t stop = piece_end(text.text, answer.sent, kAnswerPiece);
               stop > answer.sent) {
      // At most one piece is converted per pass; the next one waits for a later main-loop turn.
      if (converted) {
        platform::post_to_main_loop(
            [this, alive = alive_, token] {
              if (*alive) serve(token);
            },
            G_PRIORITY_DEFAULT);
        return;
      }
      converted = true;
      // The piece goes as a view of the answer's text: only the conversion to JavaScript
      // copies it.
      GBytes* piece = g_bytes_new_static(text.text.data() + answer.sent, stop - answer.sent);
      answer.sent = stop;
      JSCValue* result = jsc_value_new_string_from_bytes(to.js(), piece);
      g_bytes_unref(piece);
      webkit_script_message_reply_return_value(to.reply(), result);
      g_object_unref(result);
    } else if (text.complete) {
      return_text(to.js(), to.reply(), std::string());
    } else {
      return;  // until the text grows
    }
    answer.waiting.pop_front();
  }
  const GrowingText::Look text = answer.text->look();
  // Reached only when no reply is left waiting. Once erased, the token is unknown, so later asks
  // get an empty string.
  if (answer.failed || (text.complete && answer.sent == text.text.size())) answers_.erase(found);
}

void AnswerPieces::fail(std::uint64_t token, std::string why) {
  auto found = answers_.find(token);
  if (found == answers_.end()) return;
  found->second.failed = std::move(why);
  serve(token);
}

}  // namespace zk::shell
