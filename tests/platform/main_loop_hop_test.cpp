/*
 * Tests on_main_loop, which runs a callable on the thread running the main loop and hands back its
 * result or its exception. A call from a worker hops to the loop thread and waits there. With no
 * loop running, or from inside the loop's own dispatch, the callable runs at once on the calling
 * thread.
 */
#include "platform/main_loop_hop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "support/worker_with_loop.h"

namespace zk::platform {
namespace {

TEST(MainLoopHop, AWorkerWaitsForTheWorkOnTheLoopThread) {
  // The test thread runs the loop while the worker makes the call, so the work must report this
  // id.
  const auto loop_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  int answer = 0;
  test::from_worker_with_loop_running([&] {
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
    // This loop starts only after the first direct call above. It exists just to dispatch the idle
    // callback, so that on_main_loop is also called from inside a dispatch.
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
  test::from_worker_with_loop_running([&] {
    try {
      // The exception is thrown on the loop thread and must be rethrown from the worker's
      // on_main_loop call.
      on_main_loop([]() -> int { throw std::runtime_error("from the loop"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  EXPECT_EQ(caught, "from the loop");
}

}  // namespace
}  // namespace zk::platform
