#include "shell/bridge/router.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "shell/bridge/call_wire.h"
#include "shell/bridge/protocol.h"

namespace zk::shell {
namespace {

// What the page gets for an answer whose command stopped writing it without saying why.
constexpr std::string_view kCutShortText = "invalid bridge call: the answer was cut short";

}  // namespace

BridgeRouter::BridgeRouter(std::string invoke_key, CallSink on_call, Scheduler schedule)
    : invoke_key_(std::move(invoke_key)),
      on_call_(std::move(on_call)),
      schedule_(std::move(schedule)),
      long_answers_(schedule_) {}

BridgeRouter::~BridgeRouter() { *alive_ = false; }

void BridgeRouter::refuse(std::string_view why, std::unique_ptr<MessageReply> reply) {
  send_answer(*reply, error_response(why));
}

std::optional<std::string_view> BridgeRouter::keyed(std::string_view text,
                                                    std::unique_ptr<MessageReply>& reply) {
  auto own = strip_invoke_key(text, invoke_key_);
  if (!own) {
    refuse(own.error(), std::move(reply));
    return std::nullopt;
  }
  return *own;
}

void BridgeRouter::send_answer(MessageReply& to, calls::InvokeResponse response) {
  if (response.json.size() < kAnswerPiece) {
    to.text(encode_message_reply(std::move(response)));
    return;
  }
  // A large answer (a data URL, a long list) made into one JavaScript string would hold the
  // window's main loop for as long as the conversion takes; the relay takes it in pieces. Its
  // kind goes with the token, so the text is not moved to make room for it.
  const std::uint64_t token = ++last_answer_token_;
  const std::string head =
      std::string{kReplyPieces, response.ok ? kReplyValue : kReplyError} + std::to_string(token);
  long_answers_.add(token, std::make_shared<GrowingText>(std::move(response.json)));
  to.text(head);
}

void BridgeRouter::call(std::string_view text, std::unique_ptr<MessageReply> reply) {
  const auto own = keyed(text, reply);
  if (!own) return;
  auto call = read_message_call(*own);
  if (call && call->ticket) {
    if (auto given = uploads_.give(*call->ticket, call->request); !given) {
      call = std::unexpected(given.error());
    }
  }
  if (!call) {
    refuse(call.error(), std::move(reply));
    return;
  }
  start_call(std::move(call->request), std::move(call->ticket), std::move(reply));
}

void BridgeRouter::upload(std::string_view text, std::unique_ptr<MessageReply> reply) {
  const auto own = keyed(text, reply);
  if (!own) return;
  auto ticket = uploads_.open(*own);
  if (!ticket) {
    refuse(ticket.error(), std::move(reply));
    return;
  }
  send_answer(*reply, calls::InvokeResponse{.ok = true, .json = nlohmann::json(*ticket).dump()});
}

void BridgeRouter::answer_piece(std::string_view text, std::unique_ptr<MessageReply> reply) {
  if (const auto own = keyed(text, reply)) long_answers_.ask(*own, std::move(reply));
}

void BridgeRouter::drop(std::string_view text, std::unique_ptr<MessageReply> reply) {
  const auto own = keyed(text, reply);
  if (!own) return;
  // The page could not send the bytes: the command waiting for them fails now. Once they have
  // all come the command has them, and the call goes on.
  uploads_.end(*own, invalid_call("the page could not send the bytes").error());
  reply->text(std::string());
}

void BridgeRouter::start_call(calls::InvokeRequest request, std::optional<std::string> upload,
                              std::unique_ptr<MessageReply> reply) {
  // A command may write a long answer as it goes: each time its text has grown, the main loop
  // gives the relay what is there.
  const std::uint64_t token = ++last_answer_token_;
  auto answer_text = std::make_shared<GrowingText>();
  answer_text->listen([schedule = schedule_, this, alive = alive_, token] {
    schedule([this, alive, token] {
      if (*alive) answer_grew(token);
    });
  });
  request.answer_text = answer_text;
  calls_.emplace(
      token, PendingCall{std::move(reply), std::move(answer_text), std::move(upload), page_loads_});
  on_call_(std::move(request), [this, token](calls::InvokeResponse response) {
    call_answered(token, std::move(response));
  });
}

void BridgeRouter::piece(const PieceHeaders& headers, const ByteArrayUpload::BodyReader& body,
                         std::unique_ptr<PieceReply> reply) {
  if (auto taken = uploads_.piece(headers, body); !taken) {
    reply->refused(error_response(taken.error()).json);
    return;
  }
  reply->accepted();
}

// The command has taken room for a long answer's text: the relay learns the token and starts
// asking for pieces. A short one goes whole once the command has answered, as any other.
void BridgeRouter::start_growing_answer(std::uint64_t token, PendingCall& call) {
  const GrowingText::Look text = call.text->look();
  if (call.started || !text.opened || text.size < kAnswerPiece) return;
  call.started = true;
  if (call.page != page_loads_) return;  // the page that asked has gone
  long_answers_.add(token, call.text);
  call.reply->text(std::string{kReplyPieces, kReplyValue} + std::to_string(token));
}

void BridgeRouter::answer_grew(std::uint64_t token) {
  if (auto call = calls_.find(token); call != calls_.end()) {
    start_growing_answer(token, call->second);
  }
  long_answers_.serve(token);
}

void BridgeRouter::call_answered(std::uint64_t token, calls::InvokeResponse response) {
  using nlohmann::json;
  auto found = calls_.find(token);
  if (found == calls_.end()) return;
  PendingCall call = std::move(found->second);
  calls_.erase(found);
  // A command that answered before all its bytes came (it failed) wants no more of them.
  if (call.upload) uploads_.end(*call.upload, invalid_call("the call was answered").error());
  start_growing_answer(token, call);
  if (!call.started) {
    if (const GrowingText::Look text = call.text->look(); text.opened && response.ok) {
      response = text.complete ? calls::InvokeResponse{.ok = true, .json = std::string(text.text)}
                               : error_response(kCutShortText);
    }
    send_answer(*call.reply, std::move(response));
    return;
  }
  // The text went its own way. A command that failed after starting it, or left it unfinished,
  // fails the pieces not yet given.
  if (!response.ok) {
    const json error = json::parse(response.json, nullptr, false);
    long_answers_.fail(token,
                       error.is_string() ? error.get<std::string>() : std::string(kCutShortText));
  } else if (!call.text->look().complete) {
    long_answers_.fail(token, std::string(kCutShortText));
  }
}

void BridgeRouter::page_changed() {
  long_answers_.clear();
  uploads_.end_all();
  ++page_loads_;
}

}  // namespace zk::shell
