/*
 * Checks that json_string turns any byte string into a compact JSON string literal that parses
 * back to the same text, and that the reply builders emit compact JSON with no spaces.
 */
#include "app/replies.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zk::app {
namespace {

TEST(Replies, TextsAreCompactAndEveryAsciiCharacterReadsBack) {
  for (int c = 0; c < 128; ++c) {
    const std::string text(1, static_cast<char>(c));
    EXPECT_EQ(nlohmann::json::parse(json_string(text)).get<std::string>(), text) << c;
  }
  EXPECT_EQ(json_string("a\"b\\c\b\f\n\r\t\x01\x7f密"),
            "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\x7f密\"");
  EXPECT_EQ(auth_state_reply(true), R"({"has_password":true})");
  EXPECT_EQ(create_item_reply(-5), R"({"id":-5})");
  EXPECT_EQ(error_reply("应用未解锁").json, "\"应用未解锁\"");
  EXPECT_FALSE(error_reply("x").ok);
}

}  // namespace
}  // namespace zk::app
