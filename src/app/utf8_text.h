// The test host still names the UTF-8 repair from the app layer; it is common/utf8.h's own.
#pragma once

#include "common/utf8.h"

namespace zk::app {

using zk::utf8_lossy;

}  // namespace zk::app
