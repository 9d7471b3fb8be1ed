#include "platform/main_loop_hop.h"

#include <glib.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace zk::platform {
namespace {

struct Hop {
  const std::function<void()>* task = nullptr;
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
};

gboolean run_hop(gpointer data) {
  auto* hop = static_cast<Hop*>(data);
  try {
    (*hop->task)();
  } catch (...) {
    hop->error = std::current_exception();
  }
  // Notified under the lock: the waiter owns `hop` and may free it the moment it sees `done`.
  std::lock_guard lock(hop->mutex);
  hop->done = true;
  hop->done_changed.notify_one();
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_on_main_loop(const std::function<void()>& task) {
  GMainContext* main = g_main_context_default();
  // A running loop owns its context for as long as it runs, so this succeeds only on the loop's
  // own thread or when no loop runs.
  if (g_main_context_acquire(main)) {
    struct Release {
      GMainContext* context;
      ~Release() { g_main_context_release(context); }
    } release{main};
    task();
    return;
  }
  Hop hop;
  hop.task = &task;
  g_main_context_invoke_full(main, G_PRIORITY_DEFAULT, run_hop, &hop, nullptr);
  std::unique_lock lock(hop.mutex);
  hop.done_changed.wait(lock, [&] { return hop.done; });
  if (hop.error) std::rethrow_exception(hop.error);
}

void post_to_main_loop(std::function<void()> task, int priority) {
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace zk::platform
