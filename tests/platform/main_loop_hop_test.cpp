#include "platform/main_loop_hop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace zk::platform {
namespace {

// Runs `work` on a thread of its own while this thread turns the main loop, until it is done.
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

TEST(MainLoopHop, AWorkerWaitsForTheWorkOnTheLoopThread) {
  const auto loop_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  int answer = 0;
  from_worker_with_loop_running([&] {
    answer = on_main_loop([&] {
      ran_on = std::this_thread::get_id();
      return 42;
    });
  });
  EXPECT_EQ(ran_on, loop_thread);
  EXPECT_EQ(answer, 42);
}

TEST(MainLoopHop, WithoutARunningLoopTheWorkRunsHere) {
  std::thread::id ran_on;
  on_main_loop([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  // Inside the loop's own dispatch too: no hop, no wait on itself.
  struct Inline {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool ran = false;
  } in_loop;
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* state = static_cast<Inline*>(data);
        on_main_loop([&] { state->ran = true; });
        g_main_loop_quit(state->loop);
        return G_SOURCE_REMOVE;
      },
      &in_loop);
  g_main_loop_run(in_loop.loop);
  g_main_loop_unref(in_loop.loop);
  EXPECT_TRUE(in_loop.ran);
}

TEST(MainLoopHop, AnExceptionReachesTheWaitingWorker) {
  std::string caught;
  from_worker_with_loop_running([&] {
    try {
      on_main_loop([]() -> int { throw std::runtime_error("from the loop"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  EXPECT_EQ(caught, "from the loop");
}

}  // namespace
}  // namespace zk::platform
