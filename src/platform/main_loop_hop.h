// Work that must happen on the thread running the main loop (GTK dialogs, desktop launches)
// while the program's commands run on a worker thread: the caller hands the work over and waits
// for it there. The main loop keeps drawing and answering meanwhile; nested loops (a dialog's)
// run on the main thread as GTK expects.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace zk::platform {

// Runs `task` on the thread that runs the default main context and returns once it has run.
// When no other thread is running that context (the caller is the loop's own thread, or no loop
// runs at all, as in a test without one), it runs right here. An exception of `task` reaches the
// caller.
void run_on_main_loop(const std::function<void()>& task);

// Hands `task` to the default main context for a later turn of its loop, from any thread,
// without waiting for it; `priority` is GLib's (G_PRIORITY_DEFAULT is 0, lower runs sooner).
void post_to_main_loop(std::function<void()> task, int priority);

template <class F>
std::invoke_result_t<F&> on_main_loop(F&& f) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    run_on_main_loop([&] { f(); });
  } else {
    std::optional<R> result;
    run_on_main_loop([&] { result.emplace(f()); });
    return std::move(*result);
  }
}

}  // namespace zk::platform
