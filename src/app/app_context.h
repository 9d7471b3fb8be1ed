// The program's configuration for the shell: identity, the one window `main`, the package
// information, the built-in shell commands the window may call, the window icon and the embedded
// front end. Constant data; building it cannot fail short of running out of memory.
#pragma once

#include <array>
#include <string_view>

#include "shell/context.h"

namespace zk {

inline constexpr std::string_view kMainWindowLabel = "main";

// The built-in commands the front end calls: the title bar's three, the drag region's two, focus,
// and the about page's link opener. Every other "plugin:" name is refused.
inline constexpr std::array<std::string_view, 7> kPermittedShellCommands = {
    "plugin:shell|open",
    "plugin:window|close",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|minimize",
    "plugin:window|set_focus",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
};

shell::AppContext build_app_context(shell::Assets assets);

}  // namespace zk
