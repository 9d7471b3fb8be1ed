// The wire form of one call from the page's bridge script to the shell, and back.
//
// A call is three lines, each ended by "\n", then the raw bytes of any byte-array arguments:
//   1. the command name as a JSON string,
//   2. a JSON array of [argument key, byte length] pairs, one per byte-array argument, in the
//      order their bytes follow ("[]" when there are none),
//   3. the JSON text of the remaining arguments (JSON text never holds a raw line break).
// The three lines travel as a script message (prefixed by the invoke key and "\n"). When they
// declare byte arrays and carry none, the shell answers with a one-time ticket instead of running
// the call, and the page sends the bytes in pieces as the bodies of POSTs to the app scheme under
// that ticket (see ByteArrayUpload); the answer to the piece that completes the call is the call's.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "common/bytes.h"
#include "common/result.h"
#include "shell/bridge/byte_array_upload.h"
#include "shell/invoke.h"

namespace zk::shell {

// Decodes a call as the relay's script message carries it: whole, or only its three lines when it
// declares byte arrays that are still to come, and then the upload that takes them. The error says
// what is malformed.
using MessageCall = std::variant<InvokeRequest, ByteArrayUpload>;
Result<MessageCall> read_message_call(std::string_view message);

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
std::string encode_message_reply(InvokeResponse response);

// "Command {name} not found": the answer to a name nothing implements.
std::string not_found_text(std::string_view name);

// An error answer whose value is the JSON string `text`.
InvokeResponse error_response(std::string_view text);

}  // namespace zk::shell
