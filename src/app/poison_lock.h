// A mutual-exclusion lock around a value that stays poisoned once a holder ends abnormally:
// when an exception unwinds through a guard, every later lock() fails with the poisoned-lock
// text for the rest of the process. Guards are move-only and release the lock when dropped.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "common/result.h"

namespace zk {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : lock_(std::exchange(other.lock_, nullptr)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() { release(); }

    T& operator*() const { return lock_->value_; }
    T* operator->() const { return &lock_->value_; }

    // Releases early; the guard is empty afterwards.
    void release() {
      if (lock_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) lock_->poisoned_ = true;
      lock_->mutex_.unlock();
      lock_ = nullptr;
    }

   private:
    friend class PoisonLock;
    explicit Guard(PoisonLock* lock) : lock_(lock), exceptions_(std::uncaught_exceptions()) {}
    PoisonLock* lock_;
    int exceptions_;
  };

  PoisonLock() = default;
  explicit PoisonLock(T value) : value_(std::move(value)) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  // Takes the lock, or yields the poisoned-lock text.
  Result<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return fail(kPoisonedLockText);
    }
    return Guard(this);
  }

  bool is_poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

// The lock-taking rule every command uses.
template <class T>
Result<typename PoisonLock<T>::Guard> map_lock_error(PoisonLock<T>& lock) {
  return lock.lock();
}

}  // namespace zk
