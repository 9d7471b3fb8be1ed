// A byte-array argument's content, for tests that check what a call carried.
#pragma once

#include <memory>

#include "common/arriving_bytes.h"

namespace zk::test {

// Waits for the whole array; empty when it never came.
inline Bytes contents(ArrivingBytes& array) {
  auto bytes = array.whole();
  return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes();
}
inline Bytes contents(const std::shared_ptr<ArrivingBytes>& array) { return contents(*array); }

}  // namespace zk::test
