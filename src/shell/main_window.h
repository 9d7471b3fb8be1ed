// The GTK window of one configured window: size, minimum size, centring, no system frame, the
// resize border, the icon, and the window commands the page may call. It records the last
// primary press on its content, so that "start dragging" can refuse once that button is up
// (else a quick click would leave the window stuck to the pointer). Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/builtin_commands.h"
#include "shell/context.h"

namespace zk::shell {

class MainWindow final : public WindowControl {
 public:
  MainWindow(const WindowConfig& config, const WindowIcon& icon);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  // Puts the page's widget in the window, under the resize border.
  void set_content(GtkWidget* content);
  void show();

  std::string_view label() const override { return label_; }
  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void set_focus() override;
  Status start_dragging() override;

 private:
  struct Press {
    bool valid = false;
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  };
  static gboolean on_content_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_content_release(GtkWidget*, GdkEventButton* event, gpointer self);
  bool button_still_held(guint button) const;

  std::string label_;
  bool maximizable_;
  bool minimizable_;
  bool closable_;
  bool focus_;
  GtkWidget* window_;
  GtkWidget* overlay_;
  Press last_press_;
};

}  // namespace zk::shell
