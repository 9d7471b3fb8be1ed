// The program's one command handler: matches the 21 command names, takes AppState from the
// shell's registry, decodes the arguments in table order and runs the body. Knows nothing of
// GTK or WebKit. It is called for one command at a time, never two at once: the window calls it
// on the shell's command worker thread (shell/invoke_queue.h), the test host on its main thread.
// A body that shows a file dialog or launches the default application has that part run on the
// main loop (platform/main_loop_hop.h) and waits for it.
#pragma once

#include <optional>

#include "calls/app_handle.h"
#include "calls/invoke.h"

namespace zk {

// nullopt when `request.name` is none of the 21 commands (the caller answers
// "Command {} not found"); otherwise the answer, success or failure.
std::optional<calls::InvokeResponse> dispatch_command(calls::AppHandle& app,
                                                      calls::InvokeRequest& request);

}  // namespace zk
