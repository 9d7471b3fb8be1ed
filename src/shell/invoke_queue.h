// Runs command calls one at a time, in the order they arrived, off the main thread: the
// program's commands run on one worker thread, so the window keeps drawing and answering while
// one works; the shell's own "plugin:" commands act on the window and run on the main thread
// itself, in their turn. The next call starts only after the previous one's answer was handed
// back on the main thread. A command that shows a file dialog has it shown on the main thread
// (see platform/main_loop_hop.h); calls that arrive meanwhile wait here.
//
// Threads. The main thread owns the window, the web view, the bridge's router (calls, uploads, long
// answers) and this queue's submit, busy, pending and finish_running; the worker thread owns the
// running command and, through it, AppState's locks. They meet in four places only: this queue's
// mailbox (one call handed to the worker, its answer handed back by the scheduler); a call's
// ArrivingBytes, which the main thread fills from the page's pieces while the command reads them;
// its GrowingText, which the command writes while the main thread sends what is ready (told by a
// scheduled turn of the main loop); and the hop a command makes to the main loop to show a dialog
// or start a program (platform/main_loop_hop.h), with no lock held.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "calls/invoke.h"

namespace zk::shell {

class InvokeQueue {
 public:
  using Runner = std::function<calls::InvokeResponse(calls::InvokeRequest&)>;
  using Reply = std::function<void(calls::InvokeResponse)>;
  // Asks the main loop to call the given function soon, from its top level. Called from the
  // worker thread too, so it must be safe from any thread.
  using Scheduler = std::function<void(std::function<void()>)>;

  InvokeQueue(Runner runner, Scheduler scheduler);
  InvokeQueue(const InvokeQueue&) = delete;
  InvokeQueue& operator=(const InvokeQueue&) = delete;
  // Waits for a command still running on the worker (its answer is dropped).
  ~InvokeQueue();

  // Starts the call at once when nothing is running, else queues it.
  void submit(calls::InvokeRequest request, Reply reply);

  // Starts nothing more and returns once the running command has answered; `pump` turns the
  // main loop once (blocking), which delivers that answer. For a clean exit: a command that is
  // writing a file finishes before the process ends.
  void finish_running(const std::function<void()>& pump);

  bool busy() const { return running_; }
  std::size_t pending() const { return pending_.size(); }

 private:
  struct Call {
    calls::InvokeRequest request;
    Reply reply;
  };
  void run_next();
  void answered(Reply& reply, calls::InvokeResponse response, bool at_top_level);
  void work();

  Runner runner_;
  Scheduler scheduler_;
  std::deque<Call> pending_;
  bool running_ = false;
  bool scheduled_ = false;
  bool stopping_ = false;
  // Cleared by the destructor; an answer that arrives after it is dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // The worker's mailbox: at most one call at a time.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Call> job_;
  bool quit_ = false;
  std::thread worker_;
};

}  // namespace zk::shell
