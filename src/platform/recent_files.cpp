#include "platform/recent_files.h"

#include <glib.h>
#include <gtk/gtk.h>

namespace zk::platform {
namespace {

std::string list_file(GtkRecentManager* manager) {
  gchar* filename = nullptr;
  g_object_get(manager, "filename", &filename, nullptr);
  std::string path = filename != nullptr ? filename : "";
  g_free(filename);
  return path;
}

}  // namespace

RecentFiles::RecentFiles() {
  // "changed" follows every write of the list, this process's and other programs' alike.
  handler_ = g_signal_connect_swapped(gtk_recent_manager_get_default(), "changed",
                                      G_CALLBACK(+[](RecentFiles* self) { self->sweep(); }), this);
}

RecentFiles::~RecentFiles() {
  g_signal_handler_disconnect(gtk_recent_manager_get_default(), handler_);
}

void RecentFiles::forget(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  uris_.insert(uri);
  g_free(uri);
  sweep();
}

// Edits the list file directly rather than through the manager, whose own write comes only after
// a delay (a program ending sooner would leave the entry behind). The manager reads the file
// again when it sees the change.
void RecentFiles::sweep() {
  const std::string file = list_file(gtk_recent_manager_get_default());
  if (file.empty() || uris_.empty()) return;
  GBookmarkFile* list = g_bookmark_file_new();
  bool changed = false;
  if (g_bookmark_file_load_from_file(list, file.c_str(), nullptr)) {
    for (const std::string& uri : uris_) {
      if (g_bookmark_file_remove_item(list, uri.c_str(), nullptr)) changed = true;
    }
    gsize size = 0;
    gchar* data = changed ? g_bookmark_file_to_data(list, &size, nullptr) : nullptr;
    // Private, as GTK keeps it: the list tells what the user worked on.
    if (data != nullptr) {
      g_file_set_contents_full(file.c_str(), data, static_cast<gssize>(size),
                               G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
    }
    g_free(data);
  }
  g_bookmark_file_free(list);
}

}  // namespace zk::platform
