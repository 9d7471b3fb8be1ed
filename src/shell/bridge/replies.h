// The two ways the bridge answers the page, with no WebKit in sight: the reply to one of the
// relay's script messages (a call's answer always goes on the reply to its own message), and
// the response to one POST of a piece of a call's byte arrays, which only acknowledges the
// piece. The window gives WebKit's (script_reply.h, app_scheme.cpp); tests give their own. Each
// is given once, on the main thread.
#pragma once

#include <string>
#include <string_view>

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
  // The piece was taken (202, empty).
  virtual void accepted() = 0;
  // The piece was refused: 422 with `error`, the JSON error value saying why.
  virtual void refused(std::string error) = 0;
};

}  // namespace zk::shell
