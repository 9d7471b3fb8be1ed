/*
 * Decides whether a session bus exists without connecting, and so without starting one. It then
 * uses that bus to ask whether the desktop portal is running, before GTK is told to use the
 * portal's file dialogs.
 */
#include "shell/session_bus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

#include "platform/file_status.h"

namespace zk::shell {

bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A socket at the runtime folder's bus path counts as a known bus even when the environment
  // gives no address.
  return runtime && *runtime && platform::path_exists(std::filesystem::path(runtime) / "bus");
}

bool desktop_portal_present() {
  if (!session_bus_known()) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // Asks the bus daemon whether any process owns the portal's name, waiting at most one second. A
  // timeout or an error leaves present false.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.portal.Desktop"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean present = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return present;
}

void prefer_portal_file_dialogs() {
  const char* chosen = std::getenv("GTK_USE_PORTAL");
  if (chosen != nullptr && *chosen != '\0') return;  // the user's own choice stands
  if (desktop_portal_present()) setenv("GTK_USE_PORTAL", "1", 1);
}

}  // namespace zk::shell
