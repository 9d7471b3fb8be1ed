// Runs a piece of code on a thread of its own whose system calls of one kind the kernel answers
// with a chosen error (a seccomp filter on that thread only): how a test shows what the program
// does on a file system without locks or a disk too full to create a file, which this machine's
// own file systems never give.
#pragma once

#include <functional>
#include <string>

namespace zk::test {

enum class RefusedCall {
  kFlock,        // every flock()
  kOpenCreating  // every open/openat that may create a file (O_CREAT)
};

std::string describe(RefusedCall call);

// Runs `body` on a new thread where `call` fails with `code`, and waits for it. False (with
// the reason in `why`) when the filter could not be installed; `body` has not run then.
bool run_with_refused_call(RefusedCall call, int code, const std::function<void()>& body,
                           std::string& why);

}  // namespace zk::test
