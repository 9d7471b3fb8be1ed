// The program's only source of key material, salts, nonces and identifiers: the operating
// system's random source. It never reports an error: a broken random source ends the program.
#pragma once

#include <cstddef>
#include <string>

#include "common/bytes.h"

namespace zk {

// Exactly n bytes; on a failure of the random source prints "Error: {}" and aborts.
Bytes random_bytes(std::size_t n);

// A fresh version-4 UUID as 32 lower-case hexadecimal digits, without hyphens.
std::string uuid_v4_simple();

}  // namespace zk
