// A stand-in for the desktop portal's settings, on the end-to-end tests' private session bus: it
// answers the colour scheme ("org.freedesktop.appearance" "color-scheme") the way the desktop's
// portal does, and announces a change when a line "dark", "light" or "none" arrives on standard
// input. It prints "ready" once it owns the portal's name. Only the settings interface is here:
// the program's file choosers stay GTK's own (the tests set GTK_USE_PORTAL=0).
#include <gio/gio.h>
#include <gio/gunixinputstream.h>

#include <cstdio>
#include <cstring>

namespace {

// This is the object path where the settings object is registered and from which SettingChanged is
// emitted. The three names after it pick the interface, and the one namespace and key this process
// answers.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Parsed once in main, where only the first interface is registered. Read and ReadOne share one
// handler, and the version property is answered by on_get_property.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)XML";

// Shared by every callback through the user-data pointer. It lives on main's stack, which lasts as
// long as the main loop runs.
struct State {
  guint32 scheme = 0;  // 0 no preference, 1 dark, 2 light
  GDBusConnection* bus = nullptr;
  GMainLoop* loop = nullptr;
};

// ReadAll ignores the namespaces it is asked for and always returns the one namespace holding the
// one key. Read and ReadOne take a namespace and key, and answer NotFound for any other pair.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (g_strcmp0(method, "ReadAll") == 0) {
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&keys, "{sv}", kKey, g_variant_new_uint32(state->scheme));
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&all, "{sa{sv}}", kNamespace, &keys);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
    return;
  }
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  // The &s format borrows the strings from parameters instead of copying them, so nothing here
  // needs freeing.
  g_variant_get(parameters, "(&s&s)", &ns, &key);
  if (g_strcmp0(ns, kNamespace) != 0 || g_strcmp0(key, kKey) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(state->scheme);
  // The older Read wraps the value once more, as the real portal does.
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// Every property read answers 2, whatever name is asked for; version is the only property
// declared.
GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GError**, gpointer) {
  return g_variant_new_uint32(2);
}

// Handles one line of standard input and then queues the next read itself, so lines are taken
// strictly one after another on the main loop.
void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<State*>(data);
  gchar* line =
      g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, nullptr, nullptr);
  if (line == nullptr) {  // the test ended
    g_main_loop_quit(state->loop);
    return;
  }
  // Any other line leaves the scheme as it was, but it still gets a "scheme" reply line below.
  const guint32 previous = state->scheme;
  if (std::strcmp(line, "dark") == 0) state->scheme = 1;
  if (std::strcmp(line, "light") == 0) state->scheme = 2;
  if (std::strcmp(line, "none") == 0) state->scheme = 0;
  g_free(line);
  // A repeated word sends no signal, so "dark" after "dark" only prints. The flush makes the
  // signal leave before the "scheme" line is printed, so a test that waits for that line knows the
  // signal has already gone out.
  if (state->scheme != previous) {
    g_dbus_connection_emit_signal(
        state->bus, nullptr, kPath, kInterface, "SettingChanged",
        g_variant_new("(ssv)", kNamespace, kKey, g_variant_new_uint32(state->scheme)), nullptr);
    g_dbus_connection_flush_sync(state->bus, nullptr, nullptr);
  }
  std::printf("scheme %u\n", state->scheme);
  std::fflush(stdout);
  g_data_input_stream_read_line_async(G_DATA_INPUT_STREAM(source), G_PRIORITY_DEFAULT, nullptr,
                                      on_line, data);
}

}  // namespace

// Takes the starting scheme from an optional first argument, "dark" or "light"; anything else
// means no preference. It then serves the settings on the session bus until standard input ends or
// fails.
int main(int argc, char** argv) {
  State state;
  if (argc > 1 && std::strcmp(argv[1], "dark") == 0) state.scheme = 1;
  if (argc > 1 && std::strcmp(argv[1], "light") == 0) state.scheme = 2;
  GError* error = nullptr;
  state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (state.bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_get_property, nullptr, {}};
  // The object is registered before the name is requested, so a caller that sees the name owned
  // finds the settings already there.
  if (g_dbus_connection_register_object(state.bus, kPath, node->interfaces[0], &vtable, &state,
                                        nullptr, &error) == 0) {
    std::fprintf(stderr, "cannot register the settings: %s\n", error->message);
    return 1;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      state.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // A failed call leaves answer at 0, which is reported the same way as a name held by another
  // owner.
  guint32 answer = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
  }
  if (answer != 1) {  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
    std::fprintf(stderr, "the portal's name is taken\n");
    return 1;
  }
  // Printed only after owning the name, so a test that waits for this line can call the settings
  // at once.
  std::printf("ready\n");
  std::fflush(stdout);

  state.loop = g_main_loop_new(nullptr, FALSE);
  // File descriptor 0 is standard input; FALSE leaves it open when the stream is freed.
  GInputStream* in = g_unix_input_stream_new(0, FALSE);
  GDataInputStream* lines = g_data_input_stream_new(in);
  g_data_input_stream_read_line_async(lines, G_PRIORITY_DEFAULT, nullptr, on_line, &state);
  g_main_loop_run(state.loop);
  return 0;
}
