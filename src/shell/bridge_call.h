// The wire form of one call from the page's bridge script to the shell, and back.
//
// A call is three lines, each ended by "\n", then the raw bytes of any byte-array arguments:
//   1. the command name as a JSON string,
//   2. a JSON array of [argument key, byte length] pairs, one per byte-array argument, in the
//      order their bytes follow ("[]" when there are none),
//   3. the JSON text of the remaining arguments (JSON text never holds a raw line break).
// The three lines travel as a script message (prefixed by the invoke key and "\n"). When they
// declare byte arrays, the shell answers with a one-time ticket instead of running the call, and
// the page sends the bytes as the bodies of POSTs to the app scheme under that ticket; the last
// POST's answer is the call's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "shell/byte_array_upload.h"
#include "shell/invoke.h"

namespace zk::shell {

// Decodes a call; the error says what is malformed.
Result<InvokeRequest> parse_bridge_call(ByteView wire);

// Fills up to `size` bytes at `into` and says how many it gave (0 at the end of the body), or
// nullopt when the body cannot be read.
using BodyReader = std::function<std::optional<std::size_t>(std::uint8_t* into, std::size_t size)>;

// Decodes a call as it arrives, in pieces of any size: the three lines, then each byte array
// straight into its own buffer, sized from its declared length. The window's calls give only the
// three lines here and go on as a ByteArrayUpload when they declare byte arrays.
class BridgeCallReader {
 public:
  // Where the next bytes of the call go: at most `most` bytes (at least one).
  Result<std::span<std::uint8_t>> room(std::size_t most);
  // Takes the first `count` bytes written to the last room (0 when nothing more came).
  Status wrote(std::size_t count);
  // Copies `bytes` in through room and wrote.
  Status take(ByteView bytes);
  // True once the header is read and byte arrays it declares are still to come.
  bool wants_bytes() const;
  // The call from here on, when it wants bytes and none came with the header: its byte arrays
  // then come as pieces in any order. The reader takes nothing more.
  Result<ByteArrayUpload> into_upload();
  // Once the body has ended: the call, or what is malformed.
  Result<InvokeRequest> finish();

 private:
  Status take_head();
  Status open_part();
  Status next_part_if_full();
  Status stop(std::string_view why);

  std::string head_;
  std::size_t scanned_ = 0;
  std::size_t newlines_ = 0;
  std::size_t head_end_ = 0;
  bool head_done_ = false;
  std::vector<std::pair<std::string, std::uint64_t>> declared_;
  std::size_t part_ = 0;
  Bytes* current_ = nullptr;
  InvokeRequest request_;
  std::string error_;
  std::size_t last_room_ = 0;
  std::uint8_t probe_ = 0;
};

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
