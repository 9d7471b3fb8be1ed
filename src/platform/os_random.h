// The operating system's random source (getrandom), filling until every byte is set.
#pragma once

#include <cstdint>
#include <span>

#include "common/result.h"

namespace zk::platform {

// The error is the system's description of the failure.
Status fill_os_random(std::span<std::uint8_t> out);

}  // namespace zk::platform
