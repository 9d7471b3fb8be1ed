// Watching a window from the default main loop that drives it: the window tests see the page
// only through the loop, so they poll it, and a wedged loop ends the test process instead of
// hanging the run.
#pragma once

#include <functional>

namespace zk::test {

// Calls `step` every `interval_ms` on the default main loop until it returns true.
void poll_on_main_loop(unsigned interval_ms, std::function<bool()> step);

// Fails the test and ends the process after `seconds` of the loop, saying `what` did not finish.
// `what` must outlive the loop (a literal).
void give_up_after(int seconds, const char* what);

}  // namespace zk::test
