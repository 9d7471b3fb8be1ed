/*
 * Helpers for the host tests. They parse reply bodies as JSON and check for status 200 or 422,
 * read the host's vault.key, decode Base64 members, and recover the data key from a recovery-file
 * text by opening its sealed data key with its recovery key.
 */
#include "host_helpers.h"

#include <fstream>
#include <sstream>

#include "common/base64.h"
#include "vault/sealing.h"

namespace zk::test {

nlohmann::json reply_json(const HttpReply& reply) {
  // With exceptions turned off, the parse returns a discarded value instead of throwing, so a body
  // that is not JSON is recorded as a test failure.
  auto value = nlohmann::json::parse(reply.body, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << "not JSON: " << reply.body;
  return value;
}

nlohmann::json expect_ok(const HttpReply& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply_json(reply);
}

std::string expect_error(const HttpReply& reply) {
  EXPECT_EQ(reply.status, 422) << reply.body;
  auto value = reply_json(reply);
  EXPECT_TRUE(value.is_string()) << reply.body;
  // If the body is not a JSON string, the raw body is returned, so the caller's comparison still
  // shows what arrived.
  return value.is_string() ? value.get<std::string>() : reply.body;
}

nlohmann::json key_file(TestHost& host) {
  // This parse throws if vault.key is not JSON.
  return nlohmann::json::parse(read_file(host.app_data_dir() / "vault.key"));
}

Bytes decoded(const nlohmann::json& object, const char* key) {
  auto bytes = base64_decode(object.at(key).get<std::string>());
  EXPECT_TRUE(bytes.has_value()) << key;
  // Bad Base64 is recorded as a failure and yields empty bytes, so the caller can carry on.
  return bytes.value_or(Bytes{});
}

SecretBytes dek_from_recovery_text(const std::string& text) {
  const auto file = nlohmann::json::parse(text);
  const Bytes recovery_key = decoded(file, "recovery_key");
  auto dek = open_sealed(recovery_key, decoded(file, "encrypted_dek"));
  EXPECT_TRUE(dek.has_value()) << (dek ? "" : dek.error());
  // If the seal cannot be opened, the failure is recorded and an empty key is returned.
  return SecretBytes(dek.value_or(Bytes{}));
}

std::string password_args(std::string_view password) {
  // quote encodes the password as a JSON string, escapes included.
  return "{\"password\":" + TestHost::quote(password) + "}";
}

}  // namespace zk::test
