// The wire form of one call from the page's bridge script to the shell, and back.
//
// A call is three lines, each ended by "\n", then the raw bytes of any byte-array arguments:
//   1. the command name as a JSON string,
//   2. its byte arrays: a JSON array of [argument key, byte length] pairs, one per byte-array
//      argument, in the order their bytes follow ("[]" when there are none); or the JSON string
//      of the ticket of the upload that brings them (uploads.h),
//   3. the JSON text of the remaining arguments (JSON text never holds a raw line break).
// The three lines travel as a script message (prefixed by the invoke key and "\n"). The page
// sends a call's bytes as an upload: it opens one with the list of line 2 alone, sends the
// pieces under the ticket it is given, and names the ticket in the call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "calls/invoke.h"
#include "common/bytes.h"
#include "common/result.h"
#include "shell/bridge/byte_array_upload.h"

namespace zk::shell {

// A call as the relay's script message carries it: whole, or naming the upload whose arrays
// are its byte-array arguments. The error says what is malformed.
struct MessageCall {
  calls::InvokeRequest request;
  std::optional<std::string> ticket;
};
Result<MessageCall> read_message_call(std::string_view message);

// The byte-array list of line 2, as the message that opens an upload carries it.
Result<ByteArrayUpload::Declared> read_byte_array_list(std::string_view list);

// "invalid bridge call: {why}", the start of every text about a malformed call.
std::unexpected<std::string> invalid_call(std::string_view why);

// Splits "key\n<call>" as the script message carries it. Fails unless the key matches `key`
// (compared in constant time, so a page cannot probe it byte by byte).
Result<std::string_view> strip_invoke_key(std::string_view message, std::string_view key);

bool invoke_key_matches(std::string_view given, std::string_view key);

// A fresh random invoke key for this run: 32 lower-case hex digits.
std::string make_invoke_key();

// A reply as the script message returns it: kReplyValue and the JSON text on success,
// kReplyError and the JSON error value on failure.
// Built in the response's own buffer: a data URL of an attachment is not copied again.
std::string encode_message_reply(calls::InvokeResponse response);

// "Command {name} not found": the answer to a name nothing implements.
std::string not_found_text(std::string_view name);

// An error answer whose value is the JSON string `text`.
calls::InvokeResponse error_response(std::string_view text);

}  // namespace zk::shell
