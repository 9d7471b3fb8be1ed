/*
 * Turns command results into the compact JSON texts of replies and wraps them in an InvokeResponse
 * whose ok flag tells success from error.
 */
#include "app/replies.h"

#include "format/json_string.h"

namespace zk::app {

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string auth_state_reply(bool has_password) {
  return has_password ? R"({"has_password":true})" : R"({"has_password":false})";
}

std::string create_item_reply(std::int64_t id) { return R"({"id":)" + std::to_string(id) + "}"; }

calls::InvokeResponse success_reply(std::string json) { return {true, std::move(json)}; }

// An error's value is its text as a JSON string, never an object.
calls::InvokeResponse error_reply(std::string_view text) { return {false, json_string(text)}; }

}  // namespace zk::app
