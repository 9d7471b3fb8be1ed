// Runs `work` on a thread of its own while the calling thread turns the default main loop, until
// the work is done: how commands run on their worker while GTK's loop keeps going. The worker
// starts from inside the running loop, so the loop owns its context by then.
#pragma once

#include <functional>

namespace zk::test {

void from_worker_with_loop_running(const std::function<void()>& work);

}  // namespace zk::test
