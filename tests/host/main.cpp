// zandell-test-host --port N: the program's setup hook and command dispatcher without a window,
// over HTTP on 127.0.0.1, for end-to-end tests. File dialogs answer from a scripted queue and the
// default-application opener only records paths. Ends on SIGTERM or SIGINT.
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/setup.h"
#include "common/allocator_tuning.h"
#include "host_server.h"
#include "platform/core_dumps.h"
#include "scripted_services.h"

namespace {

// Only "--port N" is accepted: any other argument, or a final "--port" with no value, makes the
// parse fail, and a repeated --port leaves the last value.
bool parse_port(int argc, char** argv, int& port) {
  port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      // Rejects an empty or partly numeric value such as "8x", because end must reach the
      // terminating null; 0 is allowed and asks for a free port.
      if (end == argv[i] || *end != '\0' || value < 0 || value > 65535) return false;
      port = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return true;
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  // Removing the source means a second signal is not handled by this callback.
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  zk::platform::forbid_core_dumps();
  zk::tune_allocator();
  int port = 0;
  if (!parse_port(argc, argv, port)) {
    std::fprintf(stderr, "usage: zandell-test-host [--port N]\n");
    return 2;
  }

  zk::calls::AppHandle app;
  auto dialogs = std::make_unique<zk::test_host::ScriptedFileDialogs>();
  auto opener = std::make_unique<zk::test_host::RecordingFileOpener>();
  // References are taken before ownership moves into app.services, so the server can reach the
  // scripted services directly while app keeps them alive.
  auto& dialogs_ref = *dialogs;
  auto& opener_ref = *opener;
  app.services.dialogs = std::move(dialogs);
  app.services.opener = std::move(opener);

  // Setup runs before the server exists, so no request can reach the dispatcher before the app is
  // ready.
  if (auto ready = zk::setup_app(app); !ready) {
    std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
    return 1;
  }

  zk::test_host::HostServer server(app, dialogs_ref, opener_ref);
  auto bound = server.listen(port);
  if (!bound) {
    std::fprintf(stderr, "zandell-test-host: cannot listen: %s\n", bound.error().c_str());
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", *bound);
  // Flushing makes the line visible at once even when stdout is a pipe, so a test reading it can
  // learn the bound port.
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit_loop, loop);
  g_unix_signal_add(SIGINT, quit_loop, loop);
  // Runs until a signal quits the loop; the server then stops as it leaves scope.
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
