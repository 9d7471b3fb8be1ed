// UTF-8 checks for text that crosses the program's edge: files the user picks and paths that
// go back to the front end.
#pragma once

#include <string>
#include <string_view>

namespace zk::app {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zk::app
