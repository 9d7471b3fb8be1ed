// One command call as the shell hands it to the program's command handler, and the answer.
// Plain C++ with no GTK or WebKit in sight: the window's bridge and the test host both build
// these, and the dispatcher consumes them.
#pragma once

#include <map>
#include <string>

#include "common/bytes.h"

namespace zk::shell {

struct InvokeRequest {
  std::string name;
  // The JSON text of the arguments value; "{}" when the page sent none.
  std::string args_json = "{}";
  // Byte-array arguments the bridge carried as binary instead of inside args_json, keyed by
  // argument key. A key present here is absent from args_json.
  std::map<std::string, Bytes> binary_args;
};

struct InvokeResponse {
  bool ok = false;
  // The JSON text of the success value, or of the error value (a JSON string).
  std::string json;
};

}  // namespace zk::shell
