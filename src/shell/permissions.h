// The check every built-in ("plugin:") command passes before it runs: the command key must be in
// the context's permission table with a window pattern matching the calling window. Names not
// starting with "plugin:" are the program's own commands and are never restricted here.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/context.h"

namespace zk::shell {

inline constexpr std::string_view kPluginPrefix = "plugin:";

bool is_builtin_command(std::string_view name);

// A glob over window labels: "*" any run of characters, "?" any one; everything else literal.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// Ok when `command` may run for the window `label`; otherwise the refusal text shown to the page.
Status check_permission(const PermissionTable& table, std::string_view command,
                        std::string_view label);

}  // namespace zk::shell
