// Splitting the body of POST /invoke, {"cmd": NAME, "args": VALUE}, into the name and the raw text
// of the arguments value, without building a DOM of the arguments (an attachment's byte array may
// hold tens of millions of numbers; the dispatcher's reader decodes it once).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace zk::test_host {

struct InvokeBody {
  std::string cmd;
  std::string args_json = "{}";  // when the body has no "args"
};

// Errors describe what is wrong with the body's shape.
Result<InvokeBody> split_invoke_body(std::string_view body);

}  // namespace zk::test_host
