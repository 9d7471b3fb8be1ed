#include "shell/link_opener.h"

#include <gio/gio.h>

#include "platform/web_process_environment.h"

namespace zk::shell {

Status GioLinkOpener::open_link(const std::string& uri) {
  if (auto allowed = check_external_link(uri); !allowed) return allowed;
  GError* error = nullptr;
  GAppLaunchContext* context = platform::new_user_launch_context();
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) {
    std::string why = error ? error->message : "no handler";
    g_clear_error(&error);
    return fail("failed to open " + uri + ": " + why);
  }
  return {};
}

}  // namespace zk::shell
