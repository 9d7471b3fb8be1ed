/*
 * Forwards the app layer's UTF-8 check and lossy repair unchanged to the common implementations.
 */
#include "app/utf8_text.h"

#include "common/utf8.h"

namespace zk::app {

bool is_valid_utf8(std::string_view bytes) { return zk::is_valid_utf8(bytes); }

std::string utf8_lossy(std::string_view bytes) { return zk::utf8_lossy(bytes); }

}  // namespace zk::app
