#include "support/worker_with_loop.h"

#include <glib.h>

#include <thread>

namespace zk::test {

void from_worker_with_loop_running(const std::function<void()>& work) {
  struct Run {
    const std::function<void()>* work;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread worker;
  } run{&work};
  // The worker starts from inside the running loop, so the loop owns its context by then.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        r->worker = std::thread([r] {
          (*r->work)();
          g_main_context_invoke(
              nullptr,
              [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
              },
              r->loop);
        });
        return G_SOURCE_REMOVE;
      },
      &run);
  g_main_loop_run(run.loop);
  run.worker.join();
  g_main_loop_unref(run.loop);
}

}  // namespace zk::test
