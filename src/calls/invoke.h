// One command call as the shell hands it to the program's command handler, and the answer.
// Plain C++ with no GTK or WebKit in sight, owned by neither side: the window's bridge and the
// test host both build these, and the dispatcher consumes them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/arriving_bytes.h"
#include "common/growing_text.h"

namespace zk::calls {

struct InvokeRequest {
  std::string name;
  // The JSON text of the arguments value; "{}" when the page sent none.
  std::string args_json = "{}";
  // Byte-array arguments the bridge carries as binary instead of inside args_json, keyed by
  // argument key; they may still be arriving while the command runs. A key present here is
  // absent from args_json.
  std::map<std::string, std::shared_ptr<ArrivingBytes>> binary_args;
  // Where a command with a long answer may write its JSON text as it makes it, for the window
  // to send the start while the rest is being made; the command's response then carries no
  // text of its own. Null where answers are taken whole.
  std::shared_ptr<GrowingText> answer_text;
};

struct InvokeResponse {
  bool ok = false;
  // The JSON text of the success value, or of the error value (a JSON string).
  std::string json;
};

}  // namespace zk::calls
