// Lower-case hexadecimal text of bytes: the digits of database keys, random names and folder
// digests. Two digits a byte, the high half first.
#pragma once

#include <string>

#include "common/bytes.h"

namespace zk {

// "000fa5" for the bytes 0x00 0x0f 0xa5; "" for none.
std::string to_hex(ByteView bytes);

}  // namespace zk
