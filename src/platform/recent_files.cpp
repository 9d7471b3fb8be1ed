#include "platform/recent_files.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

std::string list_file(GtkRecentManager* manager) {
  gchar* filename = nullptr;
  g_object_get(manager, "filename", &filename, nullptr);
  std::string path = filename != nullptr ? filename : "";
  g_free(filename);
  return path;
}

// What a link says, as written; empty for anything else.
std::string link_text(const fs::path& path) {
  std::error_code ec;
  fs::path text = fs::read_symlink(path, ec);
  return ec ? std::string() : text.string();
}

// The file a path leads to through every link. Empty when there is none.
std::string resolved(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real != nullptr ? std::string(real.get()) : std::string();
}

// The name GTK registers what its choosers save or open under.
const char* own_name() { return g_get_application_name(); }

// Takes this program's registration of `uri` off the list; the entry itself goes only when no
// other program is left on it. Whether the list changed.
bool drop_own_registration(GBookmarkFile* list, const char* uri) {
  if (!g_bookmark_file_has_application(list, uri, own_name(), nullptr)) return false;
  g_bookmark_file_remove_application(list, uri, own_name(), nullptr);
  gsize left = 0;
  g_strfreev(g_bookmark_file_get_applications(list, uri, &left, nullptr));
  if (left == 0) g_bookmark_file_remove_item(list, uri, nullptr);
  return true;
}

// Whether the list at `file` holds a registration of ours on one of `uris`.
bool lists_own(const std::string& file, const std::set<std::string>& uris) {
  GBookmarkFile* list = g_bookmark_file_new();
  bool found = false;
  if (own_name() != nullptr && g_bookmark_file_load_from_file(list, file.c_str(), nullptr)) {
    for (const std::string& uri : uris) {
      if (g_bookmark_file_has_application(list, uri.c_str(), own_name(), nullptr)) found = true;
    }
  }
  g_bookmark_file_free(list);
  return found;
}

// Takes our registrations of `uris` off the regular file `file`, replacing it whole in its own
// folder with the mode it has (GTK keeps it 0600: the list tells what the user worked on).
// False when the file could not be read or written.
bool edit_list(const std::string& file, const std::set<std::string>& uris) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (own_name() == nullptr) return false;
  GBookmarkFile* list = g_bookmark_file_new();
  bool ok = g_bookmark_file_load_from_file(list, file.c_str(), nullptr);
  bool changed = false;
  if (ok) {
    for (const std::string& uri : uris) {
      if (drop_own_registration(list, uri.c_str())) changed = true;
    }
  }
  if (ok && changed) {
    gsize size = 0;
    gchar* data = g_bookmark_file_to_data(list, &size, nullptr);
    ok = data != nullptr && g_file_set_contents_full(file.c_str(), data, static_cast<gssize>(size),
                                                     G_FILE_SET_CONTENTS_CONSISTENT,
                                                     static_cast<int>(st.st_mode & 07777), nullptr);
    g_free(data);
  }
  g_bookmark_file_free(list);
  return ok;
}

// Puts the link `text` back at `path` in one step: made under a fresh name beside it, then
// renamed over what is there.
bool put_link_back(const fs::path& path, const std::string& text) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    gchar* suffix = g_uuid_string_random();
    const fs::path temp = path.string() + "." + suffix;
    g_free(suffix);
    if (::symlink(text.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
  }
  return false;
}

}  // namespace

RecentFiles::RecentFiles() {
  link_ = link_text(list_file(gtk_recent_manager_get_default()));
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
  const fs::path listed = list_file(gtk_recent_manager_get_default());
  if (uris_.empty() || listed.empty()) return;
  struct stat st {};
  if (::lstat(listed.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    // A list kept elsewhere (as dotfile managers keep it) is edited behind the link.
    link_ = link_text(listed);
    edit_list(resolved(listed), uris_);
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  // GTK's manager writes its list by replacing the name, link or not: after its chooser added a
  // file here, the link the user keeps is a plain file holding our registrations, which only
  // this process's list has. The list behind the link is edited instead and the link goes back.
  if (!link_.empty() && st.st_uid == ::getuid() && st.st_nlink == 1 &&
      lists_own(listed.string(), uris_)) {
    const fs::path behind =
        fs::path(link_).is_absolute() ? fs::path(link_) : listed.parent_path() / link_;
    if (edit_list(resolved(behind), uris_) && put_link_back(listed, link_)) return;
  }
  link_.clear();
  edit_list(listed.string(), uris_);
}

}  // namespace zk::platform
