/*
 * Tests the system random source. random_bytes must return exactly the requested count, including
 * zero, and 64 draws of 16 bytes must never repeat. uuid_v4_simple must give 32 lowercase hex
 * digits with version digit 4 at index 12 and variant digit 8, 9, a or b at index 16.
 */
#include "platform/os_random.h"

#include <gtest/gtest.h>

#include <set>

namespace zk {
namespace {

TEST(RandomBytes, GivesExactlyTheCountAskedFor) {
  for (std::size_t n : {0u, 1u, 12u, 16u, 32u, 100000u}) EXPECT_EQ(random_bytes(n).size(), n);
}

TEST(RandomBytes, DrawsAreDistinct) {
  std::set<Bytes> seen;
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(seen.insert(random_bytes(16)).second);
}

TEST(Uuid, IsVersionFourInLowerCaseHexWithoutHyphens) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = uuid_v4_simple();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    EXPECT_TRUE(seen.insert(id).second);
  }
}

}  // namespace
}  // namespace zk
