// The desktop session bus, asked only where the session already has one: without a known bus
// GLib would auto-launch a daemon that outlives the program.
#pragma once

namespace zk::shell {

bool session_bus_known();

// Whether the desktop portal is on the session bus (asked synchronously, briefly).
bool desktop_portal_present();

// GTK 3 uses the portal's file chooser outside a sandbox only when told to; tell it when the
// session has a portal. Must run before GTK starts and before any other thread exists.
void prefer_portal_file_dialogs();

}  // namespace zk::shell
