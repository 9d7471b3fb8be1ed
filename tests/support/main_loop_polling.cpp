/*
 * Adds GLib timeout sources to the default main context: a poll that repeats until its step
 * reports done, and a deadline that fails the test and exits.
 */
#include "support/main_loop_polling.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace zk::test {

void poll_on_main_loop(unsigned interval_ms, std::function<bool()> step) {
  // Lives on the heap while the source exists; the destroy callback passed below deletes it once
  // the step returns true and the source is removed.
  auto* owned = new std::function<bool()>(std::move(step));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, interval_ms,
      [](gpointer data) -> gboolean {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

void give_up_after(int seconds, const char* what) {
  g_timeout_add_seconds(
      static_cast<guint>(seconds),
      [](gpointer data) -> gboolean {
        ADD_FAILURE() << static_cast<const char*>(data) << " did not finish in time";
        // _Exit skips stdio flushing, so the failure text is flushed out first.
        std::fflush(nullptr);
        std::_Exit(1);
      },
      const_cast<char*>(what));
}

}  // namespace zk::test
