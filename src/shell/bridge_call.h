// The wire form of one call from the page's bridge script to the shell, and back.
//
// A call is three lines, each ended by "\n", then the raw bytes of any byte-array arguments:
//   1. the command name as a JSON string,
//   2. a JSON array of [argument key, byte length] pairs, one per byte-array argument, in the
//      order their bytes follow ("[]" when there are none),
//   3. the JSON text of the remaining arguments (JSON text never holds a raw line break).
// Calls without byte arrays travel as a script message (prefixed by the invoke key and "\n");
// calls with them as the body of a POST to the app scheme, the key in a request header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "shell/invoke.h"

namespace zk::shell {

inline constexpr std::string_view kInvokeKeyHeader = "X-Zandell-Invoke-Key";

// Decodes a call; the error says what is malformed.
Result<InvokeRequest> parse_bridge_call(ByteView wire);

// Fills up to `size` bytes at `into` and says how many it gave (0 at the end of the body), or
// nullopt when the body cannot be read.
using BodyReader = std::function<std::optional<std::size_t>(std::uint8_t* into, std::size_t size)>;

// Decodes a call as it is read: the three lines, then each byte array straight into its own
// buffer, sized from its declared length, so an attachment is never copied on its way to the
// command. Same errors as parse_bridge_call, plus "the request body is unreadable".
Result<InvokeRequest> read_bridge_call(const BodyReader& read);

// Splits "key\n<call>" as the script message carries it. Fails unless the key matches `key`
// (compared in constant time, so a page cannot probe it byte by byte).
Result<std::string_view> strip_invoke_key(std::string_view message, std::string_view key);

bool invoke_key_matches(std::string_view given, std::string_view key);

// A fresh random invoke key for this run: 32 lower-case hex digits.
std::string make_invoke_key();

// A reply as the script message returns it: "1" + JSON on success, "0" + JSON error value.
// Built in the response's own buffer: a data URL of an attachment is not copied again.
std::string encode_message_reply(InvokeResponse response);

// "Command {name} not found": the answer to a name nothing implements.
std::string not_found_text(std::string_view name);

// An error answer whose value is the JSON string `text`.
InvokeResponse error_response(std::string_view text);

}  // namespace zk::shell
