// The bridge's replies and the main loop as tests of the shell's bridge see them: every reply
// records what it was given, and scheduled tasks wait until the test turns the loop.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/replies.h"

namespace zk::test {

// What each reply was given, by the order the replies were made: the text, "error: " and the
// message, or the piece response's status and body ("202", "422 \"...\"").
class Replies {
 public:
  std::unique_ptr<shell::MessageReply> message() { return std::make_unique<Message>(slot()); }
  std::unique_ptr<shell::PieceReply> piece() { return std::make_unique<Piece>(slot()); }
  // What reply `index` got, or nothing yet.
  std::optional<std::string> got(std::size_t index) const { return *given_.at(index); }
  std::size_t made() const { return given_.size(); }

 private:
  using Slot = std::shared_ptr<std::optional<std::string>>;
  Slot slot() { return given_.emplace_back(std::make_shared<std::optional<std::string>>()); }

  class Message final : public shell::MessageReply {
   public:
    explicit Message(Slot slot) : slot_(std::move(slot)) {}
    void text(std::string text) override { give(std::move(text)); }
    void view(std::string_view text) override { give(std::string(text)); }
    void error(const std::string& message) override { give("error: " + message); }

   private:
    void give(std::string what) {
      if (slot_->has_value()) what = "given twice: " + what;
      *slot_ = std::move(what);
    }
    Slot slot_;
  };
  class Piece final : public shell::PieceReply {
   public:
    explicit Piece(Slot slot) : slot_(std::move(slot)) {}
    void accepted() override { *slot_ = "202"; }
    void refused(std::string error) override { *slot_ = "422 " + error; }

   private:
    Slot slot_;
  };

  std::vector<Slot> given_;
};

// A main loop the test turns by hand.
class Turns {
 public:
  std::function<void(std::function<void()>)> scheduler() {
    return [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
  }
  // Runs the tasks scheduled so far; those they schedule wait for the next turn.
  void turn() {
    std::deque<std::function<void()>> now;
    now.swap(tasks_);
    for (auto& task : now) task();
  }
  bool idle() const { return tasks_.empty(); }

 private:
  std::deque<std::function<void()>> tasks_;
};

}  // namespace zk::test
