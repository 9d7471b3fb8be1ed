// The file chooser behind the page's file inputs (the attachment pickers). WebKit would run
// GTK's chooser itself and leave what the user picked in the desktop's recent files; the shell
// runs the same chooser (GTK's native one, the portal's where there is one), hands the choice to
// the page, and keeps it out of the recent files (platform/recent_files.h). Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/recent_files.h"

namespace zk::shell {

class PageFileChooser {
 public:
  // Answers `view`'s file choosers with dialogs over `parent`; both outlive this object (the
  // view's GObject at least, even once its window is destroyed).
  PageFileChooser(WebKitWebView* view, GtkWindow* parent);
  ~PageFileChooser();
  PageFileChooser(const PageFileChooser&) = delete;
  PageFileChooser& operator=(const PageFileChooser&) = delete;

 private:
  void run(WebKitFileChooserRequest* request);
  void answer(GtkFileChooserNative* dialog, gint response, WebKitFileChooserRequest* request);

  WebKitWebView* view_;
  GtkWindow* parent_;
  unsigned long handler_ = 0;
  platform::RecentFiles recent_;
};

}  // namespace zk::shell
