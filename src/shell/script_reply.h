// The reply to one of the relay's script messages: held (with the JavaScript context the message
// came from, in which the answer is made) until it is given, and the way a text goes back on it.
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace zk::shell {

class HeldReply {
 public:
  HeldReply(JSCContext* js, WebKitScriptMessageReply* reply);
  HeldReply(HeldReply&& other) noexcept;
  HeldReply& operator=(HeldReply&&) = delete;
  ~HeldReply();
  JSCContext* js() const { return js_; }
  WebKitScriptMessageReply* reply() const { return reply_; }

 private:
  JSCContext* js_;
  WebKitScriptMessageReply* reply_;
};

// Hands `text` to the page as a JavaScript string; GLib owns the buffer from here, so the one
// copy left is the conversion.
void return_text(JSCContext* js, WebKitScriptMessageReply* to, std::string text);

}  // namespace zk::shell
