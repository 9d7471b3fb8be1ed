#include "common/growing_text.h"

#include <utility>

#include "common/huge_pages.h"

namespace zk {

GrowingText::GrowingText(std::string whole)
    : text_(std::move(whole)), data_(text_.data()), opened_(true), ready_(text_.size()) {}

void GrowingText::listen(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

bool GrowingText::has_reader() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(listener_);
}

std::span<char> GrowingText::open(std::size_t size) {
  std::string room;
  room.reserve(size);
  prefer_huge_pages(room.data(), room.capacity());
  // Left unfilled: the writer writes every byte before it calls them ready. (GCC 12 may hand
  // the callback the capacity instead of `size`, so the size asked for is what is returned.)
  room.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
  {
    std::lock_guard lock(mutex_);
    text_ = std::move(room);
    data_ = text_.data();
    opened_ = true;
  }
  // The reader hears of it at once, nothing ready yet, so it can start asking.
  ready(0);
  return {text_.data(), size};
}

void GrowingText::ready(std::size_t count) {
  std::function<void()> tell;
  {
    std::lock_guard lock(mutex_);
    ready_ = count;
    if (listener_ && !told_) {
      told_ = true;
      tell = listener_;
    }
  }
  if (tell) tell();
}

std::string GrowingText::take() {
  std::lock_guard lock(mutex_);
  data_ = nullptr;
  ready_ = 0;
  opened_ = false;
  return std::move(text_);
}

GrowingText::Look GrowingText::look() {
  std::lock_guard lock(mutex_);
  told_ = false;
  const std::size_t size = opened_ ? text_.size() : 0;
  return Look{opened_, opened_ && ready_ == size, size, std::string_view(data_, ready_)};
}

}  // namespace zk
