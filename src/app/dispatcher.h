// The program's one command handler: matches the 21 command names, takes AppState from the
// shell's registry, decodes the arguments in table order and runs the body. Knows nothing of
// GTK or WebKit; the window's bridge and the test host both call it on the main thread.
#pragma once

#include <optional>

#include "shell/app_handle.h"
#include "shell/invoke.h"

namespace zk {

// nullopt when `request.name` is none of the 21 commands (the caller answers
// "Command {} not found"); otherwise the answer, success or failure.
std::optional<shell::InvokeResponse> dispatch_command(shell::AppHandle& app,
                                                      shell::InvokeRequest& request);

}  // namespace zk
