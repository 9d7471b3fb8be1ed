#include "platform/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/main_loop_hop.h"

namespace zk::platform {
namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.label.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    // The chooser takes the floating reference.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Runs one chooser to completion in a nested main loop; nullopt for a cancel, a chosen file
// without a local path, or no display to show it on.
std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action,
                                                 const FileDialogOptions& options,
                                                 std::unique_ptr<RecentFiles>& recent) {
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
  if (!recent) recent = std::make_unique<RecentFiles>();
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(options.title.c_str(), nullptr, action, nullptr, nullptr);
  if (native == nullptr) return std::nullopt;
  std::unique_ptr<GtkFileChooserNative, Unref> owner(native);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);

  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  add_filters(chooser, options.filters);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.initial_name.empty()) {
      gtk_file_chooser_set_current_name(chooser, options.initial_name.c_str());
    }
  }

  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  gchar* filename = gtk_file_chooser_get_filename(chooser);
  if (filename == nullptr) return std::nullopt;
  std::filesystem::path path(filename);
  g_free(filename);
  recent->forget(path);
  return path;
}

}  // namespace

std::filesystem::path with_default_extension(const std::filesystem::path& path,
                                             std::string_view extension) {
  if (extension.empty() || path.filename().empty() || path.filename().has_extension()) {
    return path;
  }
  std::filesystem::path out = path;
  out += ".";
  out += std::string(extension);
  return out;
}

// The watch over the recent files belongs to the main loop, whichever thread lets go of the
// dialogs.
GtkFileDialogs::~GtkFileDialogs() {
  if (recent_) run_on_main_loop([this] { recent_.reset(); });
}

std::optional<std::filesystem::path> GtkFileDialogs::save_file(const FileDialogOptions& options) {
  auto chosen = on_main_loop([&]() -> std::optional<std::filesystem::path> {
    auto typed = run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, options, recent_);
    if (!typed) return std::nullopt;
    // The name the file is saved under, when the chooser's differs.
    auto path = with_default_extension(*typed, options.default_extension);
    recent_->forget(path);
    return path;
  });
  return chosen;
}

std::optional<std::filesystem::path> GtkFileDialogs::open_file(const FileDialogOptions& options) {
  return on_main_loop([&] { return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, options, recent_); });
}

}  // namespace zk::platform
