/*
 * Tests InvokeQueue, which runs submitted requests through its runner one at a time, in submission
 * order, on another thread. It hands each answer to its scheduler, which here posts it to the
 * test's Loop. Answers therefore run on the test's own thread, and only while that thread turns
 * the loop. The single exception is `plugin:window|` commands, which run on the main thread.
 * Events gathers starts and answers from both threads into one ordered list, so each test compares
 * the complete sequence.
 */
#include "shell/invoke_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zk::shell {
namespace {

using namespace std::chrono_literals;

// A stand-in main loop run by the test's own thread: tasks posted from any thread wait until
// the test turns it.
class Loop {
 public:
  // Notifying wakes a `turn_until` that is waiting for the next task.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    changed_.notify_all();
  }
  // Runs tasks as they arrive until `done` holds; false when it does not within the limit.
  bool turn_until(const std::function<bool()>& done) {
    // The limit makes a stuck queue fail the test instead of hanging it.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // On timeout with no task queued, the wait returns false.
        if (!changed_.wait_until(lock, limit, [&] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The task runs outside the lock, so it may post again without deadlocking.
      task();
    }
    return true;
  }
  bool idle() {
    std::lock_guard lock(mutex_);
    return tasks_.empty();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
};

// What happened, in order, from whichever thread.
class Events {
 public:
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

calls::InvokeRequest named(std::string name) {
  return calls::InvokeRequest{.name = std::move(name)};
}

class InvokeQueueTest : public ::testing::Test {
 protected:
  // Every task the queue schedules lands on `loop_`, so it runs only inside `turn_until`.
  InvokeQueue::Scheduler scheduler() {
    return [this](std::function<void()> task) { loop_.post(std::move(task)); };
  }
  InvokeQueue::Reply record_answer() {
    return [this](calls::InvokeResponse r) {
      // An answer outside the test's thread is marked " off main"; the expected lists contain no
      // such mark.
      events_.add("answer " + r.json + (std::this_thread::get_id() == main_ ? "" : " off main"));
    };
  }

  // Captured when the fixture is built, on the test's own thread.
  const std::thread::id main_ = std::this_thread::get_id();
  Loop loop_;
  Events events_;
};

TEST_F(InvokeQueueTest, CommandsRunOneAtATimeOffTheMainThreadInOrder) {
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  InvokeQueue queue(
      [&](calls::InvokeRequest& request) {
        // A start while another command is still running counts as an overlap, which must stay
        // zero.
        if (running.fetch_add(1) != 0) ++overlaps;
        const bool on_main = std::this_thread::get_id() == main_;
        events_.add("start " + request.name + (on_main ? " on main" : ""));
        // The sleep keeps the queue busy across the checks that follow the submits.
        if (request.name == "slow") std::this_thread::sleep_for(100ms);
        running.fetch_sub(1);
        return calls::InvokeResponse{.ok = true, .json = request.name};
      },
      scheduler());

  // The shell's own window command takes its turn among the others, on the main thread.
  for (const char* name : {"slow", "second", "plugin:window|minimize", "third"}) {
    queue.submit(named(name), record_answer());
  }
  // Nothing ran on the main thread's stack while the slow one works.
  EXPECT_TRUE(queue.busy());
  // "slow" has already been taken by the worker, so the other three are still waiting.
  EXPECT_EQ(queue.pending(), 3u);
  // Eight events means four starts and four answers.
  ASSERT_TRUE(loop_.turn_until([&] { return events_.size() == 8; }));

  // Each answer comes before the next start, so a command begins only after the previous one has
  // been answered.
  EXPECT_EQ(events_.get(), (std::vector<std::string>{
                               "start slow", "answer slow", "start second", "answer second",
                               "start plugin:window|minimize on main",
                               "answer plugin:window|minimize", "start third", "answer third"}));
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(queue.busy());
  EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(InvokeQueueTest, TheMainLoopKeepsTurningWhileACommandRuns) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  InvokeQueue queue(
      [&](calls::InvokeRequest& request) {
        // Holds until the main thread, still turning its loop, lets it go.
        std::unique_lock lock(mutex);
        // The runner blocks here while the test thread keeps turning its loop, which shows that
        // submit did not block that thread.
        changed.wait(lock, [&] { return release; });
        return calls::InvokeResponse{.ok = true, .json = request.name};
      },
      scheduler());
  queue.submit(named("waits"), record_answer());

  int turns = 0;
  for (int i = 0; i < 3; ++i) loop_.post([&] { ++turns; });
  ASSERT_TRUE(loop_.turn_until([&] { return turns == 3; }));
  EXPECT_TRUE(queue.busy());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  // The answer appears only after the release and a further turn of the loop.
  ASSERT_TRUE(loop_.turn_until([&] { return events_.size() == 1; }));
  EXPECT_EQ(events_.get(), (std::vector<std::string>{"answer waits"}));
}

TEST_F(InvokeQueueTest, AnIdleQueueRunsAWindowCommandAtOnce) {
  int runs = 0;
  InvokeQueue queue(
      [&](calls::InvokeRequest&) {
        ++runs;
        return calls::InvokeResponse{.ok = true, .json = "null"};
      },
      scheduler());
  bool answered = false;
  // An idle queue runs a window command inside submit itself: it is answered before submit
  // returns, and nothing is posted to the loop.
  queue.submit(named("plugin:window|close"), [&](calls::InvokeResponse) { answered = true; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(loop_.idle());
}

TEST_F(InvokeQueueTest, ACallSubmittedFromAnAnswerKeepsItsPlace) {
  Events order;
  InvokeQueue* self = nullptr;
  InvokeQueue queue(
      [&](calls::InvokeRequest& request) {
        order.add(request.name);
        return calls::InvokeResponse{.ok = true, .json = request.name};
      },
      scheduler());
  // Set before the first submit so that the answer handler can reach the queue.
  self = &queue;
  bool last_answered = false;
  queue.submit(named("first"), [&](calls::InvokeResponse) {
    // The answer's handler itself calls again, behind one already waiting.
    self->submit(named("from answer"), [&](calls::InvokeResponse) { last_answered = true; });
  });
  queue.submit(named("waiting"), [](calls::InvokeResponse) {});
  ASSERT_TRUE(loop_.turn_until([&] { return last_answered; }));
  // "from answer" was submitted during the first answer, so it waits behind "waiting".
  EXPECT_EQ(order.get(), (std::vector<std::string>{"first", "waiting", "from answer"}));
}

TEST_F(InvokeQueueTest, FinishingLetsTheRunningCommandEndAndStartsNoOther) {
  InvokeQueue queue(
      [&](calls::InvokeRequest& request) {
        events_.add("start " + request.name);
        std::this_thread::sleep_for(50ms);
        return calls::InvokeResponse{.ok = true, .json = request.name};
      },
      scheduler());
  queue.submit(named("writing"), record_answer());
  queue.submit(named("never"), record_answer());
  // The callable passed in turns the loop until the queue is idle. "writing" finishes and is
  // answered, while "never" stays pending and never starts.
  queue.finish_running([&] { loop_.turn_until([&] { return !queue.busy(); }); });
  EXPECT_EQ(events_.get(), (std::vector<std::string>{"start writing", "answer writing"}));
  EXPECT_EQ(queue.pending(), 1u);
}

}  // namespace
}  // namespace zk::shell
