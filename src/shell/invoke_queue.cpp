#include "shell/invoke_queue.h"

namespace zk::shell {

void InvokeQueue::submit(InvokeRequest request, Reply reply) {
  pending_.push_back(Call{std::move(request), std::move(reply)});
  if (!running_ && !scheduled_) run_one();
}

void InvokeQueue::run_one() {
  scheduled_ = false;
  if (running_ || pending_.empty()) return;
  Call call = std::move(pending_.front());
  pending_.pop_front();
  running_ = true;
  InvokeResponse response = runner_(call.request);
  running_ = false;
  call.reply(std::move(response));
  // The rest waits for the loop's next turn: this frame may still sit inside whatever
  // delivered the call, and the page should see the answer before the next command starts.
  if (!pending_.empty()) {
    scheduled_ = true;
    scheduler_([this] { run_one(); });
  }
}

}  // namespace zk::shell
