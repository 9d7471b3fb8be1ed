/*
 * Answers the web view's file-input requests with GTK's native chooser, shown without waiting. It
 * hands the chosen paths back to WebKit and removes each one from the recent files. The response
 * callback carries this object and the request, then releases both when it is done.
 */
#include "shell/page_file_chooser.h"

#include <string>
#include <vector>

namespace zk::shell {
namespace {

constexpr const char* kChooseFileTitle = "选择文件";

// Heap-allocated for each dialog and deleted in its response callback, after the answer.
struct PendingChoice {
  PageFileChooser* owner;
  WebKitFileChooserRequest* request;
};

}  // namespace

PageFileChooser::PageFileChooser(WebKitWebView* view, GtkWindow* parent)
    : view_(view), parent_(parent) {
  handler_ = g_signal_connect(
      view, "run-file-chooser",
      G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) -> gboolean {
        static_cast<PageFileChooser*>(self)->run(request);
        // Returning TRUE tells WebKit the request is taken, so it does not run its own chooser.
        return TRUE;
      }),
      this);
}

// A view whose window was destroyed has lost its handlers already.
PageFileChooser::~PageFileChooser() {
  if (g_signal_handler_is_connected(view_, handler_)) g_signal_handler_disconnect(view_, handler_);
}

// Shown without waiting, as WebKit's own: the page goes on drawing while the chooser is open.
void PageFileChooser::run(WebKitFileChooserRequest* request) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      kChooseFileTitle, parent_, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Local-only keeps the chooser to files with local paths, which is what
  // gtk_file_chooser_get_filenames returns.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser,
                                       webkit_file_chooser_request_get_select_multiple(request));
  // When the page gave no accepted types, the chooser shows every file.
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_set_filter(chooser, filter);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The extra reference keeps the request alive after this handler returns, until the response
  // callback unrefs it.
  auto* pending = new PendingChoice{this, WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))};
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkFileChooserNative* dialog, gint response, gpointer data) {
                     auto* pending = static_cast<PendingChoice*>(data);
                     pending->owner->answer(dialog, response, pending->request);
                     g_object_unref(pending->request);
                     delete pending;
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void PageFileChooser::answer(GtkFileChooserNative* dialog, gint response,
                             WebKitFileChooserRequest* request) {
  std::vector<std::string> paths;
  // Any response other than accept, or an accept with nothing picked, ends in cancel.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it != nullptr; it = it->next) {
      paths.emplace_back(static_cast<const char*>(it->data));
    }
    g_slist_free_full(files, g_free);
  }
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(request);
  } else {
    // The pointers borrow from paths, which outlives the call, and the null entry ends the list
    // WebKit reads.
    std::vector<const gchar*> names;
    for (const std::string& path : paths) names.push_back(path.c_str());
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
    // Each path is taken out of the recent files only after the page has received it.
    for (const std::string& path : paths) recent_.forget(path);
  }
  // Drops the reference gtk_file_chooser_native_new returned, once the dialog has answered.
  g_object_unref(dialog);
}

}  // namespace zk::shell
