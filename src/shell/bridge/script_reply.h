// The reply to one of the relay's script messages as WebKit takes it: held, with the JavaScript
// context the message came from (in which the answer is made), until it is given. Main thread
// only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/bridge/replies.h"

namespace zk::shell {

class ScriptMessageReply final : public MessageReply {
 public:
  ScriptMessageReply(JSCContext* js, WebKitScriptMessageReply* reply);
  ScriptMessageReply(const ScriptMessageReply&) = delete;
  ScriptMessageReply& operator=(const ScriptMessageReply&) = delete;
  ~ScriptMessageReply() override;

  // GLib owns the buffer from here, so the one copy left is the conversion.
  void text(std::string text) override;
  void view(std::string_view text) override;
  void error(const std::string& message) override;

 private:
  void give(GBytes* bytes);

  JSCContext* js_;
  WebKitScriptMessageReply* reply_;
};

}  // namespace zk::shell
