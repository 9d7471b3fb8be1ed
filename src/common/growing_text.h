// A text its writer makes on one thread while a reader on another takes what is ready: a long
// answer the window sends to the page piece by piece while the command is still writing the
// rest. The writer knows the whole size before it writes, so the room is taken once and what a
// reader has been shown never moves. Whoever takes the text whole (no reader) takes it at the
// end without a copy.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace zk {

class GrowingText {
 public:
  GrowingText() = default;
  // A text that is complete from the start.
  explicit GrowingText(std::string whole);
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;

  // The reader's: called on the writer's thread when more is ready than the reader has seen,
  // once until the reader looks again, so it may be a hop to the reader's thread. Set before
  // the writer starts.
  void listen(std::function<void()> listener);
  bool has_reader() const;

  // The writer's side, one thread. Takes room for a text of exactly `size` bytes, none of them
  // ready yet, and hands it over for writing.
  std::span<char> open(std::size_t size);
  // The first `count` bytes are written and final; each such point ends a whole character.
  void ready(std::size_t count);
  // For a writer whose text no one reads as it grows: the text, once all of it is ready.
  std::string take();

  // The reader's side, any one thread; never waits.
  struct Look {
    bool opened = false;    // the writer has taken its room: the text will come this way
    bool complete = false;  // all of it is ready
    std::size_t size = 0;   // the whole text's, once opened
    std::string_view text;  // what is ready
  };
  Look look();

 private:
  mutable std::mutex mutex_;
  std::function<void()> listener_;
  bool told_ = false;  // the reader was told of more and has not looked since
  std::string text_;
  const char* data_ = nullptr;
  bool opened_ = false;
  std::size_t ready_ = 0;
};

}  // namespace zk
