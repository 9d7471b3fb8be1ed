#include "shell/invoke_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zk::shell {
namespace {

// A stand-in main loop: scheduled tasks run when the test turns it.
struct Loop {
  std::vector<std::function<void()>> tasks;
  void turn() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.erase(tasks.begin());
      task();
    }
  }
};

InvokeRequest named(std::string name) { return InvokeRequest{.name = std::move(name)}; }

TEST(InvokeQueue, CallsArrivingDuringACommandWaitForItsAnswer) {
  Loop loop;
  std::vector<std::string> events;
  InvokeQueue* self = nullptr;
  InvokeQueue queue(
      [&](InvokeRequest& request) {
        events.push_back("start " + request.name);
        if (request.name == "dialog") {
          // What a nested dialog loop does: the web view hands over more calls meanwhile.
          self->submit(named("second"),
                       [&](InvokeResponse r) { events.push_back("answer " + r.json); });
          self->submit(named("third"),
                       [&](InvokeResponse r) { events.push_back("answer " + r.json); });
          EXPECT_EQ(self->pending(), 2u);
        }
        events.push_back("end " + request.name);
        return InvokeResponse{.ok = true, .json = request.name};
      },
      [&](std::function<void()> task) { loop.tasks.push_back(std::move(task)); });
  self = &queue;

  queue.submit(named("dialog"), [&](InvokeResponse r) { events.push_back("answer " + r.json); });
  // The queued calls start only from the loop's top level, not inside the first one's frame.
  EXPECT_EQ(events, (std::vector<std::string>{"start dialog", "end dialog", "answer dialog"}));
  loop.turn();
  EXPECT_EQ(events, (std::vector<std::string>{"start dialog", "end dialog", "answer dialog",
                                              "start second", "end second", "answer second",
                                              "start third", "end third", "answer third"}));
  EXPECT_FALSE(queue.busy());
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(InvokeQueue, AnIdleQueueRunsAtOnce) {
  Loop loop;
  int runs = 0;
  InvokeQueue queue(
      [&](InvokeRequest&) {
        ++runs;
        return InvokeResponse{.ok = true, .json = "null"};
      },
      [&](std::function<void()> task) { loop.tasks.push_back(std::move(task)); });
  bool answered = false;
  queue.submit(named("a"), [&](InvokeResponse) { answered = true; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(loop.tasks.empty());
}

TEST(InvokeQueue, ACallSubmittedFromAnAnswerKeepsItsPlace) {
  Loop loop;
  std::vector<std::string> order;
  InvokeQueue* self = nullptr;
  InvokeQueue queue(
      [&](InvokeRequest& request) {
        order.push_back(request.name);
        return InvokeResponse{.ok = true, .json = request.name};
      },
      [&](std::function<void()> task) { loop.tasks.push_back(std::move(task)); });
  self = &queue;
  queue.submit(named("first"), [&](InvokeResponse) {
    // The answer's handler itself calls again; nothing else is pending.
    self->submit(named("from answer"), [](InvokeResponse) {});
  });
  loop.turn();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "from answer"}));
}

}  // namespace
}  // namespace zk::shell
