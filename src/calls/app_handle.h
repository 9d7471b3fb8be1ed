// What the shell gives the program's setup hook and command handler: the state registry and
// the platform services. Neither side owns these types: the shell (or the test host) builds one
// handle per process and keeps it for its whole life, and the program's setup hook (app/setup.h)
// and command handler (app/dispatcher.h) take it. The setup hook uses it on the main thread;
// commands then use it one at a time on the command thread (see shell/invoke_queue.h).
#pragma once

#include <functional>
#include <optional>

#include "calls/invoke.h"
#include "calls/state_registry.h"
#include "common/result.h"
#include "platform/services.h"

namespace zk::calls {

struct AppHandle {
  StateRegistry states;
  platform::Services services;
};

// The setup hook: runs once when the event loop starts; an error ends the program with
// "Failed to setup app: {}".
using SetupHook = std::function<Status(AppHandle&)>;

// The command handler: nullopt means the name is not a command of the program, and the shell
// then answers "Command {} not found".
using CommandHandler = std::function<std::optional<InvokeResponse>(AppHandle&, InvokeRequest&)>;

}  // namespace zk::calls
