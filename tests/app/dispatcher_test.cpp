// The dispatcher's own steps: name matching, the state lookup, the order and the first-failure
// rule of argument decoding, and get_auth_state. Command bodies have their own tests.
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>

#include "app/app_state.h"
#include "app/replies.h"
#include "common/utf8.h"

namespace zk {
namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  // Builds a state whose folders do not exist and hands its ownership to app_; state_ keeps a raw
  // pointer that stays valid while app_ owns the state, so tests can change the vault record
  // behind the dispatcher.
  void register_state(bool has_password = false) {
    VaultRecord record;
    record.has_password = has_password;
    auto state = std::make_unique<AppState>("/nonexistent/data", "/nonexistent/data/files",
                                            std::move(record));
    state_ = state.get();
    // manage must succeed; a test that never calls register_state runs with no state at all.
    ASSERT_TRUE(app_.states.manage(std::move(state)));
  }

  // A missing optional means the dispatcher did not recognise the name; any recognised name gives
  // a reply, successful or not.
  std::optional<calls::InvokeResponse> call(std::string name, std::string args = "{}") {
    calls::InvokeRequest request;
    request.name = std::move(name);
    request.args_json = std::move(args);
    return dispatch_command(app_, request);
  }

  calls::AppHandle app_;
  AppState* state_ = nullptr;
};

TEST_F(DispatcherTest, OnlyTheExactNamesAreHandled) {
  register_state();
  // Case changes, spaces at either end, a prefix, a trailing newline, the empty name and a
  // plugin-style name must all go unhandled.
  for (const char* name : {"Get_auth_state", "get_auth_state ", " get_auth_state", "get_auth", "",
                           "plugin:window|close", "GET_AUTH_STATE", "list_items\n"}) {
    EXPECT_FALSE(call(name).has_value()) << '"' << name << '"';
  }
  // All 21 command names are recognised; with "{}" as arguments many of them fail in decoding, but
  // each still returns a reply.
  for (const char* name : {"get_auth_state",     "open_vault",
                           "verify_password",    "set_password",
                           "remove_password",    "generate_recovery_file",
                           "save_recovery_file", "recover_with_file",
                           "list_items",         "get_item",
                           "create_item",        "update_item",
                           "delete_item",        "list_custom_fields",
                           "save_custom_field",  "delete_custom_field",
                           "list_files",         "add_file",
                           "delete_file",        "read_file_base64",
                           "open_file"}) {
    EXPECT_TRUE(call(name).has_value()) << name;
  }
}

TEST_F(DispatcherTest, GetAuthStateAnswersTheModeAsCompactJson) {
  register_state();
  auto reply = call("get_auth_state");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  // The reply is compact JSON, with no spaces after the colon.
  EXPECT_EQ(reply->json, R"({"has_password":false})");
  // Changes the record through the vault lock, so the next call must read the current value rather
  // than a copy taken earlier.
  state_->vault.lock().value()->has_password = true;
  // get_auth_state reads no arguments, so "null" as the argument text is accepted.
  EXPECT_EQ(call("get_auth_state", "null")->json, R"({"has_password":true})");
}

TEST_F(DispatcherTest, MissingStateIsAnErrorNamingStateAndCommand) {
  auto reply = call("get_auth_state");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  // The missing-state error names both the state parameter and the command, each in backticks.
  EXPECT_NE(reply->json.find("`state`"), std::string::npos) << reply->json;
  EXPECT_NE(reply->json.find("`get_auth_state`"), std::string::npos) << reply->json;
}

TEST_F(DispatcherTest, SaveRecoveryFileNeedsNoState) {
  // No state registered: the command still reaches its argument decoding.
  auto reply = call("save_recovery_file", "{}");
  ASSERT_TRUE(reply);
  // Every decoding error follows this pattern: the key and the command in backticks, then the
  // reader's reason, all returned as one JSON string.
  EXPECT_EQ(reply->json, R"("invalid args `content` for command `save_recovery_file`: command )"
                         R"(save_recovery_file missing required key content")");
}

// Each case shows which argument is decoded first. With {"category":5}, id is reported, not
// category, so id is read before category. An array given where an object is expected is reported
// as a missing key.
TEST_F(DispatcherTest, DecodingStopsAtTheFirstFailingArgumentInTableOrder) {
  register_state();
  const struct {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"add_file", R"({"fileName":"a","bytes":[1]})",
       "invalid args `itemId` for command `add_file`: command add_file missing required key "
       "itemId"},
      {"add_file", R"({"itemId":1,"fileName":"a","bytes":[256]})",
       "invalid args `bytes` for command `add_file`: invalid value: integer `256`, expected u8"},
      {"add_file", R"({"itemId":1,"fileName":"a","bytes":[-1]})",
       "invalid args `bytes` for command `add_file`: invalid value: integer `-1`, expected u8"},
      {"delete_custom_field", R"({"id":1,"category":5})",
       "invalid args `category` for command `delete_custom_field`: invalid type: integer `5`, "
       "expected a string"},
      {"delete_custom_field", R"({"category":5})",
       "invalid args `id` for command `delete_custom_field`: command delete_custom_field missing "
       "required key id"},
      {"get_item", R"({"id":"12"})",
       "invalid args `id` for command `get_item`: invalid type: string \"12\", expected i64"},
      {"get_item", R"({"id":1.5})",
       "invalid args `id` for command `get_item`: invalid type: floating point `1.5`, expected "
       "i64"},
      {"list_items", R"({"category":"photo","search":7})",
       "invalid args `search` for command `list_items`: invalid type: integer `7`, expected a "
       "string"},
      {"update_item", R"({"input":{}})",
       "invalid args `id` for command `update_item`: command update_item missing required key id"},
      {"create_item", R"({})",
       "invalid args `input` for command `create_item`: command create_item missing required key "
       "input"},
      {"save_custom_field", R"([])",
       "invalid args `def` for command `save_custom_field`: command save_custom_field missing "
       "required key def"},
      {"verify_password", R"({"password":null})",
       "invalid args `password` for command `verify_password`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.args);
    ASSERT_TRUE(reply) << c.command;
    EXPECT_FALSE(reply->ok);
    // Error replies are JSON strings, so the expected text is encoded the same way before the
    // comparison.
    EXPECT_EQ(reply->json, app::json_string(c.error)) << c.command << " " << c.args;
  }
}

TEST_F(DispatcherTest, PoisonedVaultLockFailsGetAuthStateButNotDecoding) {
  register_state();
  try {
    // The guard is still held when the exception is thrown, which poisons the vault lock.
    auto guard = state_->vault.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("get_auth_state")->json, R"("poisoned lock: another task failed inside")");
  // Arguments are decoded before any lock is tried.
  EXPECT_EQ(call("verify_password", "{}")->json,
            R"("invalid args `password` for command `verify_password`: command verify_password )"
            R"(missing required key password")");
}

// Makes each file dialog throw: save_file throws an exception with its own message, and open_file
// throws std::bad_alloc.
class ThrowingDialogs : public platform::FileDialogs {
 public:
  std::optional<std::filesystem::path> save_file(const platform::FileDialogOptions&) override {
    throw std::runtime_error("dialog blew up");
  }
  std::optional<std::filesystem::path> open_file(const platform::FileDialogOptions&) override {
    throw std::bad_alloc();
  }
};

TEST_F(DispatcherTest, AnExceptionInsideABodyIsAnsweredAsAnError) {
  register_state();
  app_.services.dialogs = std::make_unique<ThrowingDialogs>();
  // The reply text shows that save_recovery_file reaches save_file. The exception escapes the
  // command body and comes back as an internal-error reply carrying what().
  auto saved = call("save_recovery_file", R"({"content":"x"})");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->ok);
  EXPECT_EQ(saved->json, R"("内部错误: dialog blew up")");
  auto recovered = call("recover_with_file");
  ASSERT_TRUE(recovered);
  EXPECT_FALSE(recovered->ok);
  // For bad_alloc the reply carries that exception's what() text.
  EXPECT_EQ(recovered->json, R"("内部错误: std::bad_alloc")");
  // The dispatcher keeps answering afterwards.
  EXPECT_EQ(call("get_auth_state")->json, R"({"has_password":false})");
}

// A password or a recovery file's text in the arguments is gone from the request once the
// command has answered, whatever the answer was.
TEST_F(DispatcherTest, SecretArgumentsAreWipedFromTheRequestOnceAnswered) {
  // With a password set, set_password, remove_password and generate_recovery_file run against a
  // vault that already has a password.
  register_state(true);
  const struct {
    const char* command;
    const char* key;
  } cases[] = {{"verify_password", "password"},
               {"set_password", "password"},
               {"remove_password", "password"},
               {"generate_recovery_file", "password"},
               {"save_recovery_file", "content"}};
  for (const auto& c : cases) {
    // A short secret and a much longer one are both checked, so the wiping does not depend on the
    // string's length.
    for (std::string secret : {"pw1", "a much longer passphrase than fits inline"}) {
      SCOPED_TRACE(std::string(c.command) + " with " + secret);
      calls::InvokeRequest request;
      request.name = c.command;
      request.args_json = std::string("{\"") + c.key + "\":\"" + secret + "\"}";
      ASSERT_TRUE(dispatch_command(app_, request));
      // dispatch_command itself must scrub the secret from request.args_json; the test looks for
      // the secret's text anywhere in what is left.
      EXPECT_EQ(request.args_json.find(secret), std::string::npos) << request.args_json;
    }
  }
}

TEST_F(DispatcherTest, RepliesAreValidUtf8WhateverTheInputQuoted) {
  register_state();
  // Arguments that are not UTF-8 make the reader quote the bytes it stopped at.
  for (const char* args : {"{\"id\":\"\xff", "{\"id\":\xfe}", "{\"category\":\"a\xc3\"}"}) {
    for (const char* name : {"get_item", "list_items"}) {
      auto reply = call(name, args);
      ASSERT_TRUE(reply);
      EXPECT_FALSE(reply->ok);
      // The error quotes the bytes where the reader stopped, so it must make them valid UTF-8
      // before the reply is built.
      EXPECT_TRUE(is_valid_utf8(reply->json)) << name << ": " << reply->json;
      EXPECT_NE(reply->json.find("invalid args"), std::string::npos) << reply->json;
    }
  }
}

}  // namespace
}  // namespace zk
