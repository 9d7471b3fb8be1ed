#include "shell/link_opener.h"

#include <gio/gio.h>

#include "platform/web_process_environment.h"

namespace zk::shell {

Status GioLinkOpener::open_link(const std::string& uri) {
  // A link refused by check_external_link never reaches the launcher.
  if (auto allowed = check_external_link(uri); !allowed) return allowed;
  GError* error = nullptr;
  if (!platform::launch_default_for_user(uri.c_str(), &error)) {
    // When the launcher fails without setting an error, the message reads "no handler".
    std::string why = error ? error->message : "no handler";
    g_clear_error(&error);
    return fail("failed to open " + uri + ": " + why);
  }
  return {};
}

}  // namespace zk::shell
