// The two ways the bridge answers the page, with no WebKit in sight: the reply to one of the
// relay's script messages, and the response to one POST of a piece of a call's byte arrays.
// The window gives WebKit's (script_reply.h, web_view.cpp); tests give their own. Each is
// given once, on the main thread.
#pragma once

#include <string>
#include <string_view>

#include "shell/invoke.h"

namespace zk::shell {

class MessageReply {
 public:
  virtual ~MessageReply() = default;
  // Resolves the message's promise with `text`, whose buffer the reply takes over.
  virtual void text(std::string text) = 0;
  // The same with a text that stays where it is: only the conversion to JavaScript copies it.
  virtual void view(std::string_view text) = 0;
  // Rejects the message's promise with `message`.
  virtual void error(const std::string& message) = 0;
};

class PieceReply {
 public:
  virtual ~PieceReply() = default;
  // The piece was taken and more are wanted (202, empty).
  virtual void accepted() = 0;
  // The call's answer: 200 with the value's JSON text, 422 with the error value.
  virtual void answer(InvokeResponse response) = 0;
};

}  // namespace zk::shell
