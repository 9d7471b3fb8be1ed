// The shell's own commands, called by names starting with "plugin:". Each passes the permission
// table for the calling window first; a permitted name the shell does not implement answers
// "Command {} not found" like any unknown name. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "calls/invoke.h"
#include "common/result.h"
#include "shell/context.h"

namespace zk::shell {

// What the window commands act on; the real one wraps the GTK window, tests use a fake.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual std::string_view label() const = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  virtual void set_focus() = 0;
  // Starts moving the window with the pointer; fails when no primary press is held.
  virtual Status start_dragging() = 0;
};

// Hands a link to the desktop's default handler.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual Status open_link(const std::string& uri) = 0;
};

struct BuiltinTarget {
  const PermissionTable& permissions;
  WindowControl& window;
  LinkOpener* links = nullptr;  // null when the shell plugin was not added
};

calls::InvokeResponse run_builtin_command(const BuiltinTarget& target,
                                          const calls::InvokeRequest& request);

// Only web and mail links leave the program: http and https with a host, and mailto.
Status check_external_link(std::string_view uri);

}  // namespace zk::shell
