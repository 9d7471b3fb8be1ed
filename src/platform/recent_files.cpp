#include "platform/recent_files.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace zk::platform {
namespace {

std::string list_file(GtkRecentManager* manager) {
  gchar* filename = nullptr;
  g_object_get(manager, "filename", &filename, nullptr);
  std::string path = filename != nullptr ? filename : "";
  g_free(filename);
  return path;
}

// The file the list is kept in: a list that is a link (as dotfile managers keep it) is edited
// behind the link, which stays as the user made it. Empty when there is no list to edit.
std::string kept_at(const std::string& listed) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(listed.c_str(), nullptr),
                                                       &std::free);
  return resolved != nullptr ? std::string(resolved.get()) : std::string();
}

// Takes this program's registration of `uri` off the list; the entry itself goes only when no
// other program is left on it. Whether the list changed.
bool drop_own_registration(GBookmarkFile* list, const char* uri, const char* app) {
  if (!g_bookmark_file_has_application(list, uri, app, nullptr)) return false;
  g_bookmark_file_remove_application(list, uri, app, nullptr);
  gsize left = 0;
  g_strfreev(g_bookmark_file_get_applications(list, uri, &left, nullptr));
  if (left == 0) g_bookmark_file_remove_item(list, uri, nullptr);
  return true;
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
  if (uris_.empty()) return;
  const std::string file = kept_at(list_file(gtk_recent_manager_get_default()));
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // The name GTK registers what its choosers save or open under.
  const char* app = g_get_application_name();
  GBookmarkFile* list = g_bookmark_file_new();
  bool changed = false;
  if (app != nullptr && g_bookmark_file_load_from_file(list, file.c_str(), nullptr)) {
    for (const std::string& uri : uris_) {
      if (drop_own_registration(list, uri.c_str(), app)) changed = true;
    }
    gsize size = 0;
    gchar* data = changed ? g_bookmark_file_to_data(list, &size, nullptr) : nullptr;
    // Replaced whole in its own folder, with the mode the user's list has (GTK keeps it 0600:
    // the list tells what the user worked on).
    if (data != nullptr) {
      g_file_set_contents_full(file.c_str(), data, static_cast<gssize>(size),
                               G_FILE_SET_CONTENTS_CONSISTENT, static_cast<int>(st.st_mode & 07777),
                               nullptr);
    }
    g_free(data);
  }
  g_bookmark_file_free(list);
}

}  // namespace zk::platform
