/*
 * Builds the shell's AppContext from the identity constants: one borderless, resizable main
 * window, the package data, the window icon, the embedded front-end assets and a permission table.
 * The table grants each listed shell command only to the window labelled `main`.
 */
#include "app/app_context.h"

#include "config/identity.h"
#include "config/window_icon.h"

namespace zk {
namespace {

shell::WindowConfig main_window() {
  shell::WindowConfig window;
  // This label must equal the one the permission table grants commands to, or the window gets none
  // of them.
  window.label = std::string(kMainWindowLabel);
  window.url = "index.html";
  window.title = std::string(config::kProductName);
  window.width = 1120;
  window.height = 760;
  window.min_width = 860;
  window.min_height = 600;
  window.center = true;
  window.decorations = false;  // the front end draws its own title bar
  window.resizable = true;
  window.maximizable = true;
  window.minimizable = true;
  window.closable = true;
  window.visible = true;
  window.focus = true;
  window.fullscreen = false;
  window.maximized = false;
  window.always_on_top = false;
  window.shadow = true;
  window.theme = shell::Theme::kFollowSystem;
  return window;
}

shell::PermissionTable permitted_commands() {
  shell::PermissionTable table;
  for (auto command : kPermittedShellCommands) {
    // Each command name maps to a one-element list holding the main window's label.
    table.emplace(std::string(command), std::vector<std::string>{std::string(kMainWindowLabel)});
  }
  return table;
}

}  // namespace

shell::AppContext build_app_context(shell::Assets assets) {
  shell::AppContext context;
  context.identity = {std::string(config::kProductName), std::string(config::kVersion),
                      std::string(config::kIdentifier)};
  context.windows.push_back(main_window());
  context.security.csp = std::nullopt;
  context.package = {std::string(config::kProductName), shell::SemVer{1, 0, 0},
                     std::string(config::kAuthors), std::string(config::kDescription),
                     std::string(config::kPackageName)};
  context.default_icon = {config::kWindowIconSize, config::kWindowIconSize,
                          config::kWindowIconRgba};
  context.permissions = permitted_commands();
  // The assets are moved in, so the caller's object is left moved-from.
  context.assets = std::move(assets);
  return context;
}

}  // namespace zk
