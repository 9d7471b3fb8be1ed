#include "shell/invoke_queue.h"

#include <pthread.h>

#include "shell/permissions.h"

namespace zk::shell {

InvokeQueue::InvokeQueue(Runner runner, Scheduler scheduler)
    : runner_(std::move(runner)), scheduler_(std::move(scheduler)), worker_([this] { work(); }) {}

InvokeQueue::~InvokeQueue() {
  *alive_ = false;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_one();
  worker_.join();
}

void InvokeQueue::submit(calls::InvokeRequest request, Reply reply) {
  pending_.push_back(Call{std::move(request), std::move(reply)});
  if (!running_ && !scheduled_) run_next();
}

void InvokeQueue::run_next() {
  scheduled_ = false;
  if (running_ || stopping_ || pending_.empty()) return;
  Call call = std::move(pending_.front());
  pending_.pop_front();
  running_ = true;
  if (is_builtin_command(call.request.name)) {
    calls::InvokeResponse response = runner_(call.request);
    call.request = {};
    answered(call.reply, std::move(response), /*at_top_level=*/false);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(call);
  }
  changed_.notify_one();
}

void InvokeQueue::answered(Reply& reply, calls::InvokeResponse response, bool at_top_level) {
  running_ = false;
  reply(std::move(response));
  if (pending_.empty() || stopping_ || scheduled_) return;
  if (at_top_level) {
    run_next();
    return;
  }
  // A shell command answered inside whatever delivered it: the rest waits for the loop's next
  // turn, so the page sees the answer before the next command starts.
  scheduled_ = true;
  scheduler_([this, alive = alive_] {
    if (*alive) run_next();
  });
}

void InvokeQueue::finish_running(const std::function<void()>& pump) {
  stopping_ = true;
  while (running_) pump();
}

void InvokeQueue::work() {
  pthread_setname_np(pthread_self(), "commands");
  for (;;) {
    std::optional<Call> call;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return quit_ || job_.has_value(); });
      if (quit_ && !job_) return;
      call = std::move(job_);
      job_.reset();
    }
    calls::InvokeResponse response = runner_(call->request);
    // The arguments (an attachment's bytes, say) go now, not when the answer has been delivered.
    call->request = {};
    auto reply = std::make_shared<Reply>(std::move(call->reply));
    auto answer = std::make_shared<calls::InvokeResponse>(std::move(response));
    call.reset();
    scheduler_([this, alive = alive_, reply, answer] {
      if (*alive) answered(*reply, std::move(*answer), /*at_top_level=*/true);
    });
  }
}

}  // namespace zk::shell
