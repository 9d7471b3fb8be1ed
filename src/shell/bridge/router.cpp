#include "shell/bridge/router.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "shell/bridge/call_wire.h"
#include "shell/bridge/protocol.h"

namespace zk::shell {
namespace {

// What the page gets for an answer whose command stopped writing it without saying why.
constexpr std::string_view kCutShortText = "invalid bridge call: the answer was cut short";

std::string no_call_waiting() { return invalid_call("no call is waiting for these bytes").error(); }

}  // namespace

BridgeCalls::BridgeCalls(std::string invoke_key, CallSink on_call, Scheduler schedule)
    : invoke_key_(std::move(invoke_key)),
      on_call_(std::move(on_call)),
      schedule_(std::move(schedule)),
      pieces_(schedule_) {}

BridgeCalls::~BridgeCalls() { *alive_ = false; }

BridgeCalls::Upload::~Upload() {
  const std::string gone = invalid_call("the page went away").error();
  arrays.abandon(gone);
  if (waiting) waiting->answer(error_response(gone));
}

void BridgeCalls::refuse(std::string_view why, std::unique_ptr<MessageReply> reply) {
  send_answer(*reply, error_response(why));
}

void BridgeCalls::send_answer(MessageReply& to, InvokeResponse response) {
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
  pieces_.add(token, std::make_shared<GrowingText>(std::move(response.json)));
  to.text(head);
}

void BridgeCalls::message(std::string_view text, std::unique_ptr<MessageReply> reply) {
  auto call_text = strip_invoke_key(text, invoke_key_);
  if (!call_text) {
    refuse(call_text.error(), std::move(reply));
    return;
  }
  if (call_text->starts_with(kPieceRequest)) {
    pieces_.ask(call_text->substr(kPieceRequest.size()), std::move(reply));
    return;
  }
  if (call_text->starts_with(kDropRequest)) {
    drop_upload(call_text->substr(kDropRequest.size()));
    reply->text(std::string());
    return;
  }
  auto call = read_message_call(*call_text);
  if (!call) {
    refuse(call.error(), std::move(reply));
    return;
  }
  if (auto* upload = std::get_if<ByteArrayUpload>(&*call)) {
    start_upload(std::move(*upload), *reply);
    return;
  }
  start_call(std::get<InvokeRequest>(std::move(*call)), std::move(reply));
}

void BridgeCalls::start_call(InvokeRequest request, std::unique_ptr<MessageReply> reply) {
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
  calls_.emplace(token, PendingCall{std::move(reply), std::move(answer_text), page_loads_});
  on_call_(std::move(request),
           [this, token](InvokeResponse response) { call_answered(token, std::move(response)); });
}

void BridgeCalls::start_upload(ByteArrayUpload upload, MessageReply& reply) {
  // The page sends the byte arrays next, as POSTs under this ticket; the command starts in its
  // turn and takes the bytes as they come.
  std::string ticket = make_invoke_key();
  InvokeRequest request = upload.take_call();
  uploads_.try_emplace(ticket, std::move(upload));
  reply.text(kReplyUpload + ticket);
  on_call_(std::move(request),
           [this, ticket](InvokeResponse response) { answer_upload(ticket, std::move(response)); });
}

void BridgeCalls::drop_upload(std::string_view ticket) {
  // The page could not send the bytes: the command waiting for them fails now. Once they have
  // all come the command has them, and the call goes on.
  auto upload = uploads_.find(ticket);
  if (upload == uploads_.end() || upload->second.waiting) return;
  upload->second.arrays.abandon(invalid_call("the page could not send the bytes").error());
  uploads_.erase(upload);
}

void BridgeCalls::piece(const PieceHeaders& headers, const ByteArrayUpload::BodyReader& body,
                        std::unique_ptr<PieceReply> reply) {
  const auto upload = headers.ticket ? uploads_.find(*headers.ticket) : uploads_.end();
  if (upload == uploads_.end() || upload->second.waiting) {
    // No such call, or every byte has come and the command has them: a piece more belongs to
    // no call.
    reply->answer(error_response(no_call_waiting()));
    return;
  }
  Upload& entry = upload->second;
  if (entry.answer) {
    // The command answered before all its bytes came (it failed): the rest are not wanted.
    InvokeResponse answer = std::move(*entry.answer);
    uploads_.erase(upload);
    reply->answer(std::move(answer));
    return;
  }
  auto read =
      headers.part && headers.offset
          ? entry.arrays.read_piece(static_cast<std::size_t>(*headers.part), *headers.offset, body)
          : invalid_call("a piece without its place");
  if (!read) {
    // The command stops with the same text; its own answer then finds no upload to go to.
    entry.arrays.abandon(read.error());
    uploads_.erase(upload);
    reply->answer(error_response(read.error()));
    return;
  }
  if (!entry.arrays.complete()) {
    reply->accepted();
    return;
  }
  // Every byte has come: this piece's response is the call's answer.
  entry.waiting = std::move(reply);
}

void BridgeCalls::answer_upload(const std::string& ticket, InvokeResponse response) {
  const auto upload = uploads_.find(ticket);
  if (upload == uploads_.end()) return;
  std::unique_ptr<PieceReply> waiting = std::move(upload->second.waiting);
  if (!waiting) {
    upload->second.answer = std::move(response);
    return;
  }
  uploads_.erase(upload);
  waiting->answer(std::move(response));
}

// The command has taken room for a long answer's text: the relay learns the token and starts
// asking for pieces. A short one goes whole once the command has answered, as any other.
void BridgeCalls::start_growing_answer(std::uint64_t token, PendingCall& call) {
  const GrowingText::Look text = call.text->look();
  if (call.started || !text.opened || text.size < kAnswerPiece) return;
  call.started = true;
  if (call.page != page_loads_) return;  // the page that asked has gone
  pieces_.add(token, call.text);
  call.reply->text(std::string{kReplyPieces, kReplyValue} + std::to_string(token));
}

void BridgeCalls::answer_grew(std::uint64_t token) {
  if (auto call = calls_.find(token); call != calls_.end()) {
    start_growing_answer(token, call->second);
  }
  pieces_.serve(token);
}

void BridgeCalls::call_answered(std::uint64_t token, InvokeResponse response) {
  using nlohmann::json;
  auto found = calls_.find(token);
  if (found == calls_.end()) return;
  PendingCall call = std::move(found->second);
  calls_.erase(found);
  start_growing_answer(token, call);
  if (!call.started) {
    if (const GrowingText::Look text = call.text->look(); text.opened && response.ok) {
      response = text.complete ? InvokeResponse{.ok = true, .json = std::string(text.text)}
                               : error_response(kCutShortText);
    }
    send_answer(*call.reply, std::move(response));
    return;
  }
  // The text went its own way. A command that failed after starting it, or left it unfinished,
  // fails the pieces not yet given.
  if (!response.ok) {
    const json error = json::parse(response.json, nullptr, false);
    pieces_.fail(token, error.is_string() ? error.get<std::string>() : std::string(kCutShortText));
  } else if (!call.text->look().complete) {
    pieces_.fail(token, std::string(kCutShortText));
  }
}

void BridgeCalls::page_changed() {
  pieces_.clear();
  uploads_.clear();
  ++page_loads_;
}

}  // namespace zk::shell
