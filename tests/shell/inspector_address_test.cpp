/*
 * Checks that `is_loopback_inspector_address` keeps only loopback hosts followed by a valid port,
 * and drops everything else.
 */
#include "shell/inspector_address.h"

#include <gtest/gtest.h>

namespace zk::shell {
namespace {

TEST(InspectorAddress, OnlyLoopbackAddressesWithAPortAreKept) {
  const struct {
    const char* address;
    bool kept;
  } cases[] = {
      {"127.0.0.1:9222", true},
      {"127.45.6.7:1", true},
      {"localhost:9222", true},
      {"::1:9222", true},
      {"[::1]:9222", true},
      {"0.0.0.0:9222", false},
      {"192.168.1.5:9222", false},
      {"::ffff:127.0.0.1:9222", false},
      {"[::]:9222", false},
      {"128.0.0.1:9222", false},
      {"127.0.0.1", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:9222x", false},
      {"localhost.example.com:9222", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_loopback_inspector_address(c.address), c.kept) << c.address;
  }
}

}  // namespace
}  // namespace zk::shell
