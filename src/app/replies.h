// The compact JSON texts of the command replies: null, a string, the two one-key objects, and
// an error (always a JSON string of its text, written by append_json_string).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "calls/invoke.h"
#include "common/result.h"

namespace zk::app {

inline constexpr std::string_view kNullReply = "null";

std::string json_string(std::string_view text);

// {"has_password":true|false}
std::string auth_state_reply(bool has_password);
// {"id":N}
std::string create_item_reply(std::int64_t id);

calls::InvokeResponse success_reply(std::string json);
calls::InvokeResponse error_reply(std::string_view text);

}  // namespace zk::app
