// The relay's script message handlers as WebKit takes them: one per kind of message
// (protocol.h), registered in the relay's isolated world of the view's content manager, each
// handing its message, with WebKit's way of replying, to its own entry of the router. A message
// that is no text, or comes while the view shows a page that is not the app's, is refused.
// Main thread only; alive as long as the content manager.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/bridge/router.h"

namespace zk::shell {

class MessageHandlers {
 public:
  explicit MessageHandlers(BridgeRouter& router) : router_(router) {}
  MessageHandlers(const MessageHandlers&) = delete;
  MessageHandlers& operator=(const MessageHandlers&) = delete;

  // Registers every kind on `content`, whose messages count only while `view` shows the app.
  Status register_on(WebKitUserContentManager* content, WebKitWebView* view);

 private:
  using Entry = void (BridgeRouter::*)(std::string_view, std::unique_ptr<MessageReply>);
  struct Kind {
    MessageHandlers* handlers;
    Entry entry;
  };
  void received(const Kind& kind, JSCValue* value, WebKitScriptMessageReply* reply);

  BridgeRouter& router_;
  WebKitWebView* view_ = nullptr;
  std::vector<std::unique_ptr<Kind>> kinds_;
};

}  // namespace zk::shell
