/*
 * Parses and builds the bridge's wire text: the three-line call head, the byte-array list, the
 * invoke-key prefix and replies. `read_message_call` parses the head, then cuts each declared
 * array from the bytes after it in declared order. A call naming a ticket declares no arrays, so
 * any bytes after its head are trailing bytes. Keys come from the OS random source and are
 * compared without an early exit.
 */
#include "shell/bridge/call_wire.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "platform/os_random.h"
#include "shell/bridge/protocol.h"

namespace zk::shell {
namespace {

using nlohmann::json;

// Cuts the next "\n"-ended line off `rest`.
std::optional<std::string_view> take_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  // Without a "\n" nothing is taken and `rest` is left as it was.
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return line;
}

Result<ByteArrayUpload::Declared> list_of(const json& parts) {
  // A failed parse yields a discarded value, which is not an array and so counts as malformed too.
  if (!parts.is_array()) return invalid_call("byte-array list is malformed");
  ByteArrayUpload::Declared declared;
  for (const auto& part : parts) {
    // Each entry must be exactly [string, unsigned integer]; negative or fractional lengths fail
    // here.
    if (!part.is_array() || part.size() != 2 || !part[0].is_string() ||
        !part[1].is_number_unsigned()) {
      return invalid_call("byte-array list is malformed");
    }
    declared.emplace_back(part[0].get<std::string>(), part[1].get<std::uint64_t>());
  }
  // The views point into `declared`, which is not changed while they are used. Example:
  // [["a",1],["a",2]] fails on the second "a".
  std::set<std::string_view> keys;
  for (const auto& [key, length] : declared) {
    if (!keys.insert(key).second) return invalid_call("byte array `" + key + "` given twice");
  }
  return declared;
}

// The three lines of a call, and what follows them.
struct CallHead {
  MessageCall call;
  ByteArrayUpload::Declared declared;
  std::string_view rest;
};

Result<CallHead> parse_head(std::string_view wire) {
  CallHead head;
  const auto name_line = take_line(wire);
  const auto parts_line = take_line(wire);
  const auto args_line = take_line(wire);
  // Checking only the third line is enough: once a line has no "\n", neither does what follows, so
  // a third line means the first two exist.
  if (!args_line) return invalid_call("incomplete header");
  head.rest = wire;

  // Parsed without exceptions: malformed JSON gives a discarded value, which is not a string.
  const json name = json::parse(*name_line, nullptr, false);
  if (!name.is_string()) return invalid_call("command name is not a string");
  head.call.request.name = name.get<std::string>();

  const json parts = json::parse(*parts_line, nullptr, false);
  if (parts.is_string()) {
    head.call.ticket = parts.get<std::string>();
  } else {
    auto declared = list_of(parts);
    if (!declared) return std::unexpected(declared.error());
    head.declared = std::move(*declared);
  }
  head.call.request.args_json = std::string(*args_line);
  // An empty third line stands for no arguments.
  if (head.call.request.args_json.empty()) head.call.request.args_json = "{}";
  return head;
}

}  // namespace

std::unexpected<std::string> invalid_call(std::string_view why) {
  return fail("invalid bridge call: " + std::string(why));
}

Result<ByteArrayUpload::Declared> read_byte_array_list(std::string_view list) {
  return list_of(json::parse(list, nullptr, false));
}

Result<MessageCall> read_message_call(std::string_view message) {
  auto head = parse_head(message);
  if (!head) return std::unexpected(head.error());
  // The call's byte arrays, in order, cut from what follows the header.
  std::string_view rest = head->rest;
  for (const auto& [key, length] : head->declared) {
    // Checked before anything is allocated: a declared length is only a claim.
    if (length > rest.size()) return invalid_call("byte array longer than the call");
    const auto size = static_cast<std::size_t>(length);
    // The bytes are copied into a fresh ArrivingBytes holding the whole array.
    head->call.request.binary_args[key] =
        std::make_shared<ArrivingBytes>(Bytes(rest.begin(), rest.begin() + size));
    rest.remove_prefix(size);
  }
  // Bytes left over after the last declared array make the whole call invalid.
  if (!rest.empty()) return invalid_call("trailing bytes after the byte arrays");
  return std::move(head->call);
}

bool invoke_key_matches(std::string_view given, std::string_view key) {
  // A length mismatch returns at once: only the contents are compared in constant time, not the
  // length.
  if (given.size() != key.size()) return false;
  unsigned char diff = 0;
  // XOR differences are ORed over every byte with no early exit.
  for (std::size_t i = 0; i < key.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ key[i]);
  return diff == 0;
}

Result<std::string_view> strip_invoke_key(std::string_view message, std::string_view key) {
  const auto end = message.find('\n');
  // A missing line break and a wrong key give the same error text.
  if (end == std::string_view::npos || !invoke_key_matches(message.substr(0, end), key)) {
    return fail("invalid bridge call: the invoke key does not match");
  }
  return message.substr(end + 1);
}

std::string make_invoke_key() {
  std::uint8_t raw[16];
  // 16 random bytes become the 32 hex digits of the key.
  if (!platform::fill_os_random(raw)) {
    // Without a key the bridge cannot tell its own pages from others: nothing sensible runs.
    std::fprintf(stderr, "Error: the random source failed while drawing the invoke key\n");
    // Exits with status 101 instead of running without a key.
    std::exit(101);
  }
  return to_hex(raw);
}

std::string encode_message_reply(calls::InvokeResponse response) {
  std::string text = std::move(response.json);
  // The marker character is inserted at the front of the JSON text in its own buffer.
  text.insert(text.begin(), response.ok ? kReplyValue : kReplyError);
  return text;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

calls::InvokeResponse error_response(std::string_view text) {
  // The text becomes a JSON string; invalid UTF-8 is replaced instead of making the dump throw.
  return calls::InvokeResponse{
      .ok = false,
      .json = json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace)};
}

}  // namespace zk::shell
