/*
 * Lays four input-only event boxes along the edges of an overlay so an undecorated window can be
 * resized from its border. Each strip carries a heap Strip naming its window, side and depth.
 * Pointer motion over a strip picks a cursor from edge_at, and a primary-button press hands the
 * same edge to the window manager's resize drag. A window-state handler for each strip hides it
 * while the window is maximised, fullscreen or tiled, and shows it again afterwards.
 */
#include "shell/resize_border.h"

#include <initializer_list>

namespace zk::shell {
namespace {

enum class Side { kTop, kBottom, kLeft, kRight };

// What both of a strip's handlers need: the window to resize, the edge the strip lies on, and its
// depth in pixels, which also sets the corner length.
struct Strip {
  GtkWindow* window;
  Side side;
  int width;
};

// Corners reach a little further along each edge than the border is deep, as desktops do.
int corner_length(int width) { return width * 4; }

// Maps a point in the strip to a resize edge: the first and last corner_length pixels along the
// strip are corners, and the rest is the plain side. With a width of 5 on a 400-pixel-wide top
// strip, x below 20 gives north-west, x from 380 up gives north-east, and anything between gives
// north.
GdkWindowEdge edge_at(const Strip& strip, GtkWidget* widget, double x, double y) {
  const int length = corner_length(strip.width);
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  switch (strip.side) {
    case Side::kTop:
      if (x < length) return GDK_WINDOW_EDGE_NORTH_WEST;
      if (x >= w - length) return GDK_WINDOW_EDGE_NORTH_EAST;
      return GDK_WINDOW_EDGE_NORTH;
    case Side::kBottom:
      if (x < length) return GDK_WINDOW_EDGE_SOUTH_WEST;
      if (x >= w - length) return GDK_WINDOW_EDGE_SOUTH_EAST;
      return GDK_WINDOW_EDGE_SOUTH;
    case Side::kLeft:
      if (y < length) return GDK_WINDOW_EDGE_NORTH_WEST;
      if (y >= h - length) return GDK_WINDOW_EDGE_SOUTH_WEST;
      return GDK_WINDOW_EDGE_WEST;
    case Side::kRight:
      if (y < length) return GDK_WINDOW_EDGE_NORTH_EAST;
      if (y >= h - length) return GDK_WINDOW_EDGE_SOUTH_EAST;
      return GDK_WINDOW_EDGE_EAST;
  }
  // Reached only for a Side value outside the four cases.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Names from the CSS cursor set, looked up on the widget's display.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  const auto* strip = static_cast<Strip*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  // Without a realized GDK window there is nothing to set the cursor on.
  if (gdk_window == nullptr) return FALSE;
  GdkCursor* cursor = gdk_cursor_new_from_name(
      gtk_widget_get_display(widget), cursor_name(edge_at(*strip, widget, event->x, event->y)));
  gdk_window_set_cursor(gdk_window, cursor);
  // The GDK window keeps its own reference to the cursor, so this one is dropped. A theme without
  // the name gives a null cursor, and setting null falls back to the parent window's cursor.
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  const auto* strip = static_cast<Strip*>(data);
  // Double and triple clicks arrive as other event types and are passed on, as are other buttons.
  // A window that cannot be resized gets no drag.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (!gtk_window_get_resizable(strip->window)) return FALSE;
  gtk_window_begin_resize_drag(strip->window, edge_at(*strip, widget, event->x, event->y),
                               static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  // TRUE keeps the press from reaching the content beneath.
  return TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* strip_box = static_cast<GtkWidget*>(data);
  // Any one of the three state bits hides the strip, so the edges of a maximised window go back to
  // the page.
  const bool full =
      event->new_window_state &
      (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);
  gtk_widget_set_visible(strip_box, !full);
  return FALSE;
}

void add_strip(GtkWindow* window, GtkOverlay* overlay, Side side, int width) {
  GtkWidget* box = gtk_event_box_new();
  // An input-only window: the page shows through, only the pointer is caught.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
  gtk_widget_add_events(box, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  const bool horizontal = side == Side::kTop || side == Side::kBottom;
  // Top and bottom strips are width pixels tall and stretch across, while left and right strips
  // are width pixels wide and stretch down. A value of -1 leaves the other dimension to the
  // alignment.
  gtk_widget_set_size_request(box, horizontal ? -1 : width, horizontal ? width : -1);
  gtk_widget_set_halign(box, side == Side::kLeft    ? GTK_ALIGN_START
                             : side == Side::kRight ? GTK_ALIGN_END
                                                    : GTK_ALIGN_FILL);
  gtk_widget_set_valign(box, side == Side::kTop      ? GTK_ALIGN_START
                             : side == Side::kBottom ? GTK_ALIGN_END
                                                     : GTK_ALIGN_FILL);
  // One Strip per box, shared by both handlers. It is freed with the motion handler's closure, and
  // the press handler is connected to the same box.
  auto* strip = new Strip{window, side, width};
  g_signal_connect_data(
      box, "motion-notify-event", G_CALLBACK(on_motion), strip,
      [](gpointer data, GClosure*) { delete static_cast<Strip*>(data); }, GConnectFlags(0));
  g_signal_connect(box, "button-press-event", G_CALLBACK(on_press), strip);
  // This handler is connected to the window, not the box, and carries the box it hides.
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), box);
  gtk_overlay_add_overlay(overlay, box);
  // With pass-through off, the overlay gives pointer events inside the strip to the box instead of
  // the content under it.
  gtk_overlay_set_overlay_pass_through(overlay, box, FALSE);
}

}  // namespace

void add_resize_border(GtkWindow* window, GtkOverlay* overlay, int width) {
  for (Side side : {Side::kTop, Side::kBottom, Side::kLeft, Side::kRight}) {
    add_strip(window, overlay, side, width);
  }
}

}  // namespace zk::shell
