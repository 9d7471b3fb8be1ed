#include "platform/gio_file_opener.h"

#include <gio/gio.h>

#include <string>

#include "platform/main_loop_hop.h"
#include "platform/web_process_environment.h"

namespace zk::platform {
namespace {

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

Status GioFileOpener::open_path(const std::filesystem::path& path) {
  // The launch talks to the session (D-Bus activation, startup notification) through the main
  // context, so it happens on the main thread even when a command's worker asks for it.
  return on_main_loop([&] { return launch(path); });
}

Status GioFileOpener::launch(const std::filesystem::path& path) {
  GError* error = nullptr;
  // The URI percent-encodes every byte that could mean something to a shell or to the URI
  // syntax; the handler receives the decoded path as one argument.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) return fail(take_message(error));
  const gboolean launched = launch_default_for_user(uri, &error);
  g_free(uri);
  if (!launched) return fail(take_message(error));
  return {};
}

}  // namespace zk::platform
