// The bridge's router between the page and the commands, with no WebKit in sight. It takes
// each kind of the relay's script messages (protocol.h) and the POSTs of pieces of calls' byte
// arrays, hands every call to the commands, and answers each call once, on the reply to its
// own message. The web view hands over what arrives with the way to answer it (replies.h);
// tests drive it directly. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "calls/invoke.h"
#include "common/growing_text.h"
#include "shell/bridge/long_answers.h"
#include "shell/bridge/replies.h"
#include "shell/bridge/uploads.h"

namespace zk::shell {

class BridgeRouter {
 public:
  using Reply = std::function<void(calls::InvokeResponse)>;
  // Receives every call the page made, with the way to answer it (on the main thread).
  using CallSink = std::function<void(calls::InvokeRequest, Reply)>;
  // Asks the main loop to call the given function on a later turn; safe from any thread (a
  // command's growing answer calls it from the command's thread).
  using Scheduler = LongAnswers::Scheduler;
  using PieceHeaders = Uploads::PieceHeaders;

  BridgeRouter(std::string invoke_key, CallSink on_call, Scheduler schedule);
  BridgeRouter(const BridgeRouter&) = delete;
  BridgeRouter& operator=(const BridgeRouter&) = delete;
  ~BridgeRouter();

  // The relay's messages, one kind each, the invoke key first. A call, answered on `reply`.
  void call(std::string_view text, std::unique_ptr<MessageReply> reply);
  // The byte-array list of a call to come: replied with the ticket of the upload opened for it.
  void upload(std::string_view text, std::unique_ptr<MessageReply> reply);
  // A long answer's token: replied with its next piece.
  void answer_piece(std::string_view text, std::unique_ptr<MessageReply> reply);
  // An upload's ticket: the page could not send its bytes. Replied empty.
  void drop(std::string_view text, std::unique_ptr<MessageReply> reply);
  // A message that does not come from the app's own page, or is no text: refused.
  void refuse(std::string_view why, std::unique_ptr<MessageReply> reply);

  // A POST with a piece of a call's byte arrays, its body read through `body`: acknowledged,
  // or refused with what is wrong.
  void piece(const PieceHeaders& headers, const ByteArrayUpload::BodyReader& body,
             std::unique_ptr<PieceReply> reply);
  // A new page load began: the old page's answers and uploads go, and its calls' answers,
  // when they come, go to the replies they already have and start nothing new.
  void page_changed();
  // Ends every upload under way: a command waiting for their bytes fails instead of waiting.
  void drop_uploads() { uploads_.end_all(); }

 private:
  // A call with its command, by the token its answer will have: the reply to the call's message
  // waits here for the answer, or for the start of a text the command writes as it goes.
  struct PendingCall {
    std::unique_ptr<MessageReply> reply;
    std::shared_ptr<GrowingText> text;
    std::optional<std::string> upload;  // the ticket of the upload with its byte arrays
    std::uint64_t page = 0;             // the page load the call came from
    bool started = false;               // the text's start went on the reply
  };

  // The message's own text once its invoke key is checked, or nothing (and `reply` refused).
  std::optional<std::string_view> keyed(std::string_view text,
                                        std::unique_ptr<MessageReply>& reply);
  void send_answer(MessageReply& to, calls::InvokeResponse response);
  void start_call(calls::InvokeRequest request, std::optional<std::string> upload,
                  std::unique_ptr<MessageReply> reply);
  void call_answered(std::uint64_t token, calls::InvokeResponse response);
  void answer_grew(std::uint64_t token);
  void start_growing_answer(std::uint64_t token, PendingCall& call);

  std::string invoke_key_;
  CallSink on_call_;
  Scheduler schedule_;
  LongAnswers long_answers_;
  Uploads uploads_;
  std::uint64_t last_answer_token_ = 0;
  std::uint64_t page_loads_ = 0;
  std::map<std::uint64_t, PendingCall> calls_;
  // Cleared when this goes: main-loop turns scheduled from the command thread check it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zk::shell
