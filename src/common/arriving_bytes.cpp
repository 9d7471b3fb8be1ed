/*
 * Holds a byte array that a writer thread fills piece by piece while a reader thread consumes the
 * prefix that has arrived. Arrived pieces are kept in ranges_ under mutex_ as sorted, merged
 * half-open intervals. arrived() adds a piece and wakes waiters through moved_. next() and whole()
 * wait for received_ to change, for at most kStallLimit, or until abandon() sets a reason.
 * release() stops tracking pieces and, with wipe, overwrites what has come and anything arriving
 * later.
 */
#include "common/arriving_bytes.h"

#include <algorithm>
#include <new>

#include "common/huge_pages.h"

namespace zk {

ArrivingBytes::ArrivingBytes(Bytes whole)
    : whole_(std::move(whole)), data_(whole_.data()), size_(whole_.size()), received_(size_) {
  // The whole array counts as one arrived range, so readers never wait.
  if (size_ > 0) ranges_.push_back({0, size_});
}

ArrivingBytes::ArrivingBytes(std::unique_ptr<std::uint8_t[]> storage, std::size_t size)
    : storage_(std::move(storage)), data_(storage_.get()), size_(size) {}

Result<std::shared_ptr<ArrivingBytes>> ArrivingBytes::expect(std::uint64_t length) {
  // Lengths above PTRDIFF_MAX are refused so that pointer differences and spans over the array
  // stay representable.
  if (length > static_cast<std::uint64_t>(PTRDIFF_MAX)) return fail("byte array too large");
  const auto size = static_cast<std::size_t>(length);
  // Left uninitialised: each page is first touched by the piece that fills it.
  std::unique_ptr<std::uint8_t[]> storage(size > 0 ? new (std::nothrow) std::uint8_t[size]
                                                   : nullptr);
  if (size > 0 && storage == nullptr) return fail("byte array too large");
  prefer_huge_pages(storage.get(), size);
  return std::shared_ptr<ArrivingBytes>(new ArrivingBytes(std::move(storage), size));
}

ArrivingBytes::~ArrivingBytes() {
  if (wipe_) wipe_arrived_locked();
}

Result<std::span<std::uint8_t>> ArrivingBytes::room(std::uint64_t offset, std::size_t most) {
  if (offset >= size_) return fail("piece beyond the end of its byte array");
  // most is capped at size_ before the addition, so offset + most cannot overflow; the sum is then
  // clamped to the array's end.
  std::uint64_t end = std::min<std::uint64_t>(offset + std::min<std::uint64_t>(most, size_), size_);
  {
    // Never room over bytes that have come: the reader may be working on them.
    std::lock_guard lock(mutex_);
    // This finds the first range starting after offset. If the range before it covers offset, that
    // byte has already arrived: with ranges {0,10}, room(4, n) fails.
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), offset,
                                  [](std::uint64_t at, const Range& r) { return at < r.begin; });
    if (after != ranges_.begin() && std::prev(after)->end > offset) {
      return fail("byte array pieces overlap or are empty");
    }
    // The room stops where the next arrived range begins: with ranges {20,30}, room(10, 50) gives
    // bytes 10 to 20.
    if (after != ranges_.end()) end = std::min(end, after->begin);
  }
  return std::span<std::uint8_t>(data_ + offset, static_cast<std::size_t>(end - offset));
}

Status ArrivingBytes::arrived(std::uint64_t offset, std::size_t count) {
  const Range piece{offset, offset + count};
  {
    std::lock_guard lock(mutex_);
    // An empty piece or one past the end is refused even after release.
    if (count == 0 || piece.end > size_) return fail("byte array pieces overlap or are empty");
    if (released_) {
      // The reader is gone; only plaintext would be left behind.
      if (wipe_) secure_wipe(data_ + offset, count);
      return {};
    }
    // Ranges stay sorted and merged, so the first one is the run from the start.
    auto after = std::lower_bound(ranges_.begin(), ranges_.end(), piece,
                                  [](const Range& a, const Range& b) { return a.begin < b.begin; });
    const bool overlaps_after = after != ranges_.end() && after->begin < piece.end;
    const bool overlaps_before = after != ranges_.begin() && std::prev(after)->end > piece.begin;
    if (overlaps_after || overlaps_before) return fail("byte array pieces overlap or are empty");
    after = ranges_.insert(after, piece);
    // Merges with the next range, then the previous one, wherever they touch: {0,10},{20,30} plus
    // {10,20} becomes a single {0,30}.
    if (auto next = std::next(after); next != ranges_.end() && next->begin == after->end) {
      after->end = next->end;
      ranges_.erase(next);
    }
    if (after != ranges_.begin() && std::prev(after)->end == after->begin) {
      std::prev(after)->end = after->end;
      ranges_.erase(after);
    }
    received_ += count;
  }
  moved_.notify_all();
  return {};
}

void ArrivingBytes::abandon(std::string why) {
  {
    std::lock_guard lock(mutex_);
    // Ignored once every byte has come or a reason is already set, so the first reason stands.
    if (!abandoned_ && received_ < size_) abandoned_ = std::move(why);
  }
  moved_.notify_all();
}

bool ArrivingBytes::complete() const {
  std::lock_guard lock(mutex_);
  return received_ == size_;
}

std::size_t ArrivingBytes::front_locked() const {
  if (ranges_.empty() || ranges_.front().begin != 0) return 0;
  return static_cast<std::size_t>(ranges_.front().end);
}

Status ArrivingBytes::wait_for_piece_locked(std::unique_lock<std::mutex>& lock) {
  if (abandoned_) return fail(*abandoned_);
  const std::uint64_t before = received_;
  // The wait times out only when kStallLimit passes with no new piece anywhere; the predicate also
  // covers spurious wakeups.
  if (!moved_.wait_for(lock, kStallLimit, [&] { return received_ != before || abandoned_; })) {
    return fail(kStalledText);
  }
  return {};
}

Result<std::span<std::uint8_t>> ArrivingBytes::next(std::size_t from) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (from >= size_) return std::span<std::uint8_t>();
    const std::size_t front = front_locked();
    if (front > from) return std::span<std::uint8_t>(data_ + from, front - from);
    // A piece elsewhere in the array also ends the wait, so the loop checks the front again.
    if (auto waited = wait_for_piece_locked(lock); !waited) return fail(waited.error());
  }
}

bool ArrivingBytes::ready_at(std::size_t from) const {
  std::lock_guard lock(mutex_);
  return from >= size_ || front_locked() > from;
}

Result<std::span<std::uint8_t>> ArrivingBytes::whole() {
  std::unique_lock lock(mutex_);
  while (received_ != size_) {
    if (auto waited = wait_for_piece_locked(lock); !waited) return fail(waited.error());
  }
  return std::span<std::uint8_t>(data_, size_);
}

void ArrivingBytes::release(bool wipe) {
  std::lock_guard lock(mutex_);
  released_ = true;
  wipe_ = wipe;
  if (wipe) wipe_arrived_locked();
  // With ranges cleared, the destructor's wipe touches nothing more; pieces arriving later are
  // wiped in arrived() instead.
  ranges_.clear();
}

void ArrivingBytes::wipe_arrived_locked() {
  for (const Range& range : ranges_) {
    secure_wipe(data_ + range.begin, static_cast<std::size_t>(range.end - range.begin));
  }
}

}  // namespace zk
