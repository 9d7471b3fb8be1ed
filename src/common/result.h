// Errors are values: every fallible operation returns Result<T>, whose error is the exact
// user-visible text. Nothing here throws across a module boundary.
#pragma once

#include <expected>
#include <string>

namespace zk {

template <class T>
using Result = std::expected<T, std::string>;

// Success or an error text.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace zk
