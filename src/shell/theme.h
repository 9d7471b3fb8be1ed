// The window's colour scheme. Following the system means reading the desktop portal's
// "color-scheme" setting (and watching it change) and telling GTK to prefer its dark variant
// accordingly; the web view derives the page's prefers-color-scheme from that GTK setting.
// Without a portal GTK's own theme choice stands.
#pragma once

#include "shell/context.h"

namespace zk::shell {

void apply_theme(Theme theme);

}  // namespace zk::shell
