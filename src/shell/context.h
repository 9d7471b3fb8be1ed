// The application context: the one constant record the program hands the shell when it builds
// the application. Identity, the windows, the web view's security settings, the package
// information, the permitted built-in commands and the embedded front end. Plain data: built
// once before the window exists, then read-only; safe to move between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/embedded_files.h"

namespace zk::shell {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS name; also the name of the program's folders
};

struct SemVer {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

enum class Theme { kFollowSystem, kLight, kDark };

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded front end, relative to the app's origin
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool center = false;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool shadow = true;
  Theme theme = Theme::kFollowSystem;
};

struct SecurityConfig {
  // A policy text to serve with every page. Without one the shell still serves its own strict
  // default (only the app's origin, plus the allowed script hashes).
  std::optional<std::string> csp;
};

// Raw RGBA pixels, row by row, width * height * 4 bytes.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

// Command key ("plugin:window|close") -> the window-label patterns it is allowed for.
using PermissionTable = std::map<std::string, std::vector<std::string>, std::less<>>;

struct Assets {
  std::span<const EmbeddedFile> files;
  // Content-security-policy hash sources ("'sha256-...'") allowed on every page.
  std::vector<std::string> script_hashes;
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  PackageInfo package;
  WindowIcon default_icon;
  PermissionTable permissions;
  Assets assets;
};

}  // namespace zk::shell
