// Runs command calls one at a time, in the order they arrived. A command that shows a file
// dialog spins a nested main loop, inside which the web view keeps delivering calls; those wait
// here and start only after the running command has answered, never inside its nested loop.
// Main thread only.
#pragma once

#include <deque>
#include <functional>

#include "shell/invoke.h"

namespace zk::shell {

class InvokeQueue {
 public:
  using Runner = std::function<InvokeResponse(InvokeRequest&)>;
  using Reply = std::function<void(InvokeResponse)>;
  // Asks the main loop to call the given function soon, from its top level.
  using Scheduler = std::function<void(std::function<void()>)>;

  InvokeQueue(Runner runner, Scheduler scheduler)
      : runner_(std::move(runner)), scheduler_(std::move(scheduler)) {}

  // Runs the call at once when nothing is running, else queues it.
  void submit(InvokeRequest request, Reply reply);

  bool busy() const { return running_; }
  std::size_t pending() const { return pending_.size(); }

 private:
  struct Call {
    InvokeRequest request;
    Reply reply;
  };
  void run_one();

  Runner runner_;
  Scheduler scheduler_;
  std::deque<Call> pending_;
  bool running_ = false;
  bool scheduled_ = false;
};

}  // namespace zk::shell
