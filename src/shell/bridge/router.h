// The bridge's calls between the page and the commands, with no WebKit in sight: the relay's
// script messages (calls, requests for pieces of long answers, uploads the page gave up), the
// pieces of byte arrays the page POSTs, and the answers going back by whichever way fits. The
// web view hands over what arrives with the way to answer it (bridge_replies.h); tests drive it
// directly. How it all travels: bridge_protocol.h. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/growing_text.h"
#include "shell/bridge/long_answers.h"
#include "shell/bridge/replies.h"
#include "shell/bridge/byte_array_upload.h"
#include "shell/invoke.h"

namespace zk::shell {

class BridgeCalls {
 public:
  using Reply = std::function<void(InvokeResponse)>;
  // Receives every call the page made, with the way to answer it (on the main thread).
  using CallSink = std::function<void(InvokeRequest, Reply)>;
  // Asks the main loop to call the given function on a later turn; safe from any thread (a
  // command's growing answer calls it from the command's thread).
  using Scheduler = AnswerPieces::Scheduler;

  // What a piece's POST says about itself, from its headers; absent where a header is missing
  // or malformed.
  struct PieceHeaders {
    std::optional<std::string> ticket;
    std::optional<std::uint64_t> part;
    std::optional<std::uint64_t> offset;
  };

  BridgeCalls(std::string invoke_key, CallSink on_call, Scheduler schedule);
  BridgeCalls(const BridgeCalls&) = delete;
  BridgeCalls& operator=(const BridgeCalls&) = delete;
  ~BridgeCalls();

  // One of the relay's script messages, the invoke key first.
  void message(std::string_view text, std::unique_ptr<MessageReply> reply);
  // A message that does not come from the app's own page, or is no text: refused.
  void refuse(std::string_view why, std::unique_ptr<MessageReply> reply);
  // A POST with a piece of a call's byte arrays, its body read through `body`.
  void piece(const PieceHeaders& headers, const ByteArrayUpload::BodyReader& body,
             std::unique_ptr<PieceReply> reply);
  // A new page load began: the old page's answers and uploads go, and its calls' answers,
  // when they come, go to the replies they already have and start nothing new.
  void page_changed();
  // Ends every upload under way: a command waiting for their bytes fails instead of waiting.
  void drop_uploads() { uploads_.clear(); }

 private:
  // A call with its command, by the token its answer will have: the reply to the call's message
  // waits here for the answer, or for the start of a text the command writes as it goes.
  struct PendingCall {
    std::unique_ptr<MessageReply> reply;
    std::shared_ptr<GrowingText> text;
    std::uint64_t page = 0;  // the page load the call came from
    bool started = false;    // the text's start went on the reply
  };
  // A call whose byte arrays are arriving, by ticket. The call is with its command already,
  // which takes the bytes as they come; its answer goes back on the response to the piece that
  // completes the arrays, or on the next piece to come when the command answers sooner.
  struct Upload {
    explicit Upload(ByteArrayUpload a) : arrays(std::move(a)) {}
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;
    // The command, if still waiting for bytes, learns that none will come.
    ~Upload();
    ByteArrayUpload arrays;
    std::optional<InvokeResponse> answer;
    std::unique_ptr<PieceReply> waiting;  // the completing piece's, held until the answer
  };

  void send_answer(MessageReply& to, InvokeResponse response);
  void start_call(InvokeRequest request, std::unique_ptr<MessageReply> reply);
  void start_upload(ByteArrayUpload upload, MessageReply& reply);
  void drop_upload(std::string_view ticket);
  void call_answered(std::uint64_t token, InvokeResponse response);
  void answer_grew(std::uint64_t token);
  void start_growing_answer(std::uint64_t token, PendingCall& call);
  void answer_upload(const std::string& ticket, InvokeResponse response);

  std::string invoke_key_;
  CallSink on_call_;
  Scheduler schedule_;
  AnswerPieces pieces_;
  std::uint64_t last_answer_token_ = 0;
  std::uint64_t page_loads_ = 0;
  std::map<std::uint64_t, PendingCall> calls_;
  std::map<std::string, Upload, std::less<>> uploads_;
  // Cleared when this goes: main-loop turns scheduled from the command thread check it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zk::shell
