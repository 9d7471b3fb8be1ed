// An undecorated window has no resize edges of its own: this lays a few pixels of invisible,
// input-only strips over the content's edges. A press there starts the window manager's resize
// in that direction, and the pointer shows the matching cursor. Hidden while maximised.
#pragma once

#include <gtk/gtk.h>

namespace zk::shell {

inline constexpr int kResizeBorderWidth = 5;

void add_resize_border(GtkWindow* window, GtkOverlay* overlay, int width = kResizeBorderWidth);

}  // namespace zk::shell
