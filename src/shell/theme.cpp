/*
 * Applies the chosen colour scheme through GTK's prefer-dark setting. Light and dark set it at
 * once. Following the system connects to the session bus asynchronously, subscribes to the
 * portal's SettingChanged signal and reads the current color-scheme. Both the read reply and each
 * matching signal go through apply_scheme_value, which acts only on the values 1 and 2.
 */
#include "shell/theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "shell/session_bus.h"

namespace zk::shell {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

void prefer_dark(bool dark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// The portal answers 0 (no preference), 1 (prefer dark) or 2 (prefer light), possibly wrapped
// in one or two variants depending on which method answered.
void apply_scheme_value(GVariant* value) {
  // Taken as an extra reference so each pass of the loop can drop the wrapper it leaves behind,
  // ending with one reference on the innermost value.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner);
    if (scheme == 1) prefer_dark(true);
    // A value of 0, or any other number, changes nothing and leaves the current setting.
    if (scheme == 2) prefer_dark(false);
  }
  g_variant_unref(inner);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from parameters, while the value comes out with its own
  // reference, which is dropped below.
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  // SettingChanged reports every setting of every namespace, and only the appearance colour scheme
  // is acted on.
  if (g_strcmp0(ns, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) apply_scheme_value(value);
  g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // No portal on this desktop: GTK's theme decides.
    g_clear_error(&error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  apply_scheme_value(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return;
  }
  // Matches only signals sent by the portal's name on its desktop object and settings interface.
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                     kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_setting_changed, nullptr, nullptr);
  // Reads the current value with a two-second limit. A failure or timeout ends in on_read's error
  // branch.
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, on_read, nullptr);
  // The connection stays for the signal subscription, for the life of the process.
}

}  // namespace

void apply_theme(Theme theme) {
  switch (theme) {
    case Theme::kLight:
      prefer_dark(false);
      return;
    case Theme::kDark:
      prefer_dark(true);
      return;
    case Theme::kFollowSystem:
      if (!session_bus_known()) return;
      // Asynchronous, so a slow or missing portal never delays the window.
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
      return;
  }
}

}  // namespace zk::shell
