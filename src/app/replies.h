// The compact JSON texts of the command replies: null, a string, the two one-key objects, and
// an error (always a JSON string of its text). String escaping is the same as the item writer's:
// \" \\ and \b \t \n \f \r, other controls below U+0020 as \u00xx, everything else as is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/invoke.h"

namespace zk::app {

inline constexpr std::string_view kNullReply = "null";

void write_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// {"has_password":true|false}
std::string auth_state_reply(bool has_password);
// {"id":N}
std::string create_item_reply(std::int64_t id);

shell::InvokeResponse success_reply(std::string json);
shell::InvokeResponse error_reply(std::string_view text);

}  // namespace zk::app
