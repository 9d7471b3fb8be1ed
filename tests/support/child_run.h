// Running a piece of code under test in a child process, for code that might wait forever or
// take all the memory it can get: the child is stopped after a generous wait and its address
// space is held to a little more than the test program already uses, so such a fault fails the
// test (with how the child ended) instead of hanging the test program or starving the machine.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace zk::test {

struct ChildLimits {
  // How long the child may take: far beyond what the code needs, even on a busy machine.
  std::chrono::seconds wait{120};
  // How much memory the child may take on top of what it started with.
  std::size_t extra_memory = std::size_t{512} << 20;
};

// What `body` returned in the child; or, when it did not finish (it was stopped, it crashed or it
// threw), a description of what happened. The child ends without running any destructor of the
// test's, so a fixture's folders stay the parent's to remove.
std::expected<std::string, std::string> run_in_child(const std::function<std::string()>& body,
                                                     ChildLimits limits = {});

}  // namespace zk::test
