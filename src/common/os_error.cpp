#include "common/os_error.h"

#include <system_error>

namespace zk {

// generic_category's message is strerror's text without its shared buffer.
std::string os_error_text(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace zk
