// Small helpers shared by the end-to-end tests of the unlocking, password and recovery commands:
// reading replies and the key file, and recovering the data key from a recovery-file text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/bytes.h"
#include "support/files.h"
#include "support/host_client.h"

namespace zk::test {

// The reply body as JSON (the host answers JSON for every status).
nlohmann::json reply_json(const HttpReply& reply);

// Asserts a 200 reply and returns its value.
nlohmann::json expect_ok(const HttpReply& reply);

// Asserts a 422 reply and returns the error text.
std::string expect_error(const HttpReply& reply);

// vault.key of the host, parsed.
nlohmann::json key_file(TestHost& host);

// Base64-decoded member of a JSON object.
Bytes decoded(const nlohmann::json& object, const char* key);

// The data key a recovery-file text holds (its recovery key opens its sealed data key).
SecretBytes dek_from_recovery_text(const std::string& text);

// {"password": "..."}
std::string password_args(std::string_view password);

}  // namespace zk::test
