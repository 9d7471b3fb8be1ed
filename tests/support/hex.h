// Hexadecimal spelling of byte strings, for test vectors.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"

namespace zk::test {

Bytes from_hex(std::string_view hex);
std::string to_hex(ByteView bytes);

}  // namespace zk::test
