/*
 * Decides whether a command name belongs to the shell and whether the permission table allows a
 * command on a window label. Labels are matched by glob patterns with '*' and '?'.
 */
#include "shell/permissions.h"

namespace zk::shell {

bool is_builtin_command(std::string_view name) { return name.starts_with(kPluginPrefix); }

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with single-star backtracking: linear enough for labels and patterns of a
  // few characters, and no recursion on hostile input.
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  // For "main*" against "main-2", the four letters match, the '*' sets star to 4, and each of "-2"
  // is then taken by retrying after the star. The pattern is used up, so the result is true.
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Status check_permission(const PermissionTable& table, std::string_view command,
                        std::string_view label) {
  // An unknown command and a listed one with no matching pattern fail the same way, and so does an
  // empty pattern list.
  auto it = table.find(command);
  if (it != table.end()) {
    for (const auto& pattern : it->second) {
      if (window_pattern_matches(pattern, label)) return {};
    }
  }
  return fail(std::string(command) + " not allowed on window \"" + std::string(label) +
              "\": the command is not in the window's permitted commands");
}

}  // namespace zk::shell
