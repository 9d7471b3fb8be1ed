// Byte-array arguments carried in binary beside a call's arguments text, keyed by argument key;
// they may still be arriving while the command runs, and a key present here is absent from the
// text. The window's bridge and the test host fill such a map, the argument reader takes from it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/arriving_bytes.h"

namespace zk {

using BinaryArgs = std::map<std::string, std::shared_ptr<ArrivingBytes>>;

}  // namespace zk
