// The program's only source of key material, salts, nonces, identifiers and random file names:
// the operating system's random source (getrandom), filling until every byte is set.
// random_bytes and uuid_v4_simple never report an error: a broken random source ends the
// program, as key material from it would be worse than stopping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/result.h"

namespace zk::platform {

// The error is the system's description of the failure. For callers that can go on without
// randomness (a random name that an exclusive create would refuse when repeated).
Status fill_os_random(std::span<std::uint8_t> out);

}  // namespace zk::platform

// In `zk` itself: every layer draws key material and identifiers through these two.
namespace zk {

// Exactly n bytes; on a failure of the random source prints "Error: {}" and aborts.
Bytes random_bytes(std::size_t n);

// A fresh version-4 UUID as 32 lower-case hexadecimal digits, without hyphens.
std::string uuid_v4_simple();

}  // namespace zk
