/*
 * Builds the GTK top-level window for one WindowConfig and wraps the page widget in an overlay so
 * a resize border can sit on top of it. The content's primary presses are recorded and the window
 * commands act on that record. start_dragging uses it only while the pointer still holds the
 * button. minimize, toggle_maximize and close do nothing when the config turned them off.
 */
#include "shell/main_window.h"

#include "shell/resize_border.h"

namespace zk::shell {
namespace {

void set_icon(GtkWindow* window, const WindowIcon& icon) {
  // An icon whose byte count disagrees with its size is skipped; a 16 by 16 icon needs exactly
  // 1024 bytes.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return;
  }
  // g_bytes_new_static does not copy, so the pixels must stay valid as long as the pixbuf uses
  // them.
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  // TRUE means an alpha channel, 8 bits per sample, and each row is width * 4 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  gtk_window_set_icon(window, pixbuf);
  // Only this function's references are dropped; the window keeps its own reference to the pixbuf.
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, const WindowIcon& icon)
    : label_(config.label),
      maximizable_(config.maximizable),
      minimizable_(config.minimizable),
      closable_(config.closable),
      focus_(config.focus),
      window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      overlay_(gtk_overlay_new()) {
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_role(window, config.label.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  // The window always accepts focus; focus_ only decides whether show() presents it.
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_default_size(window, config.width, config.height);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    // A side left unset becomes a minimum of 0.
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  set_icon(window, icon);

  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  // Only an undecorated resizable window gets the drawn border; a decorated one gets none.
  if (config.resizable && !config.decorations) add_resize_border(window, GTK_OVERLAY(overlay_));
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
}

void MainWindow::set_content(GtkWidget* content) {
  // Without these masks the content would not deliver the press and release signals the drag check
  // relies on.
  gtk_widget_add_events(content, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  // Connected before the view's own handlers run, and never consuming the event.
  g_signal_connect(content, "button-press-event", G_CALLBACK(on_content_press), this);
  g_signal_connect(content, "button-release-event", G_CALLBACK(on_content_release), this);
  gtk_container_add(GTK_CONTAINER(overlay_), content);
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
  if (focus_) gtk_window_present(gtk_window());
}

gboolean MainWindow::on_content_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (event->button == GDK_BUTTON_PRIMARY) {
    // Only the primary button is recorded; presses of other buttons leave the last record as it
    // was.
    window->last_press_ = Press{true, event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;
}

gboolean MainWindow::on_content_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // A release of any other button leaves the record valid.
  if (event->button == window->last_press_.button) window->last_press_.valid = false;
  return FALSE;
}

// Asks the pointer for its current button mask rather than trusting the record, which covers a
// release the content never received.
bool MainWindow::button_still_held(guint button) const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window == nullptr) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  // Only buttons 1 to 3 map to a mask; any other number gives 0, so it is never reported as held.
  const auto wanted = button == 1   ? GDK_BUTTON1_MASK
                      : button == 2 ? GDK_BUTTON2_MASK
                      : button == 3 ? GDK_BUTTON3_MASK
                                    : GdkModifierType(0);
  return (mask & wanted) != 0;
}

void MainWindow::minimize() {
  if (minimizable_) gtk_window_iconify(gtk_window());
}

void MainWindow::toggle_maximize() {
  // A window that is not resizable is never maximized or restored here, even when maximizable.
  if (!maximizable_ || !gtk_window_get_resizable(gtk_window())) return;
  if (gtk_window_is_maximized(gtk_window())) {
    gtk_window_unmaximize(gtk_window());
  } else {
    gtk_window_maximize(gtk_window());
  }
}

void MainWindow::close() {
  if (closable_) gtk_window_close(gtk_window());
}

// Unlike show(), this presents the window whatever the config's focus flag says.
void MainWindow::set_focus() { gtk_window_present(gtk_window()); }

Status MainWindow::start_dragging() {
  // The record is cleared on both paths, so one press starts at most one drag.
  if (!last_press_.valid || !button_still_held(last_press_.button)) {
    last_press_.valid = false;
    return fail("start dragging failed: the primary button is not pressed");
  }
  last_press_.valid = false;
  // The drag starts from the press's screen position and timestamp, not from where the pointer is
  // now.
  gtk_window_begin_move_drag(gtk_window(), static_cast<gint>(last_press_.button),
                             static_cast<gint>(last_press_.x_root),
                             static_cast<gint>(last_press_.y_root), last_press_.time);
  return {};
}

}  // namespace zk::shell
