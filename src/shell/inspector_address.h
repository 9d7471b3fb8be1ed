// The remote-inspector address WebKitWebDriver hands a program it starts for automation
// (WEBKIT_INSPECTOR_SERVER, "host:port"). Whoever reaches that port drives the page, so the
// program keeps only an address that listens on this machine's loopback interface.
#pragma once

#include <string_view>

namespace zk::shell {

// True for "127.x.x.x:PORT", "::1:PORT", "[::1]:PORT" and "localhost:PORT" (PORT decimal,
// at most 65535); false for every other text.
bool is_loopback_inspector_address(std::string_view address);

}  // namespace zk::shell
