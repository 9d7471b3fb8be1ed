#include "shell/bridge_call.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace zk::shell {
namespace {

using nlohmann::json;

// Cuts the next "\n"-ended line off `rest`.
std::optional<std::string_view> take_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return line;
}

std::unexpected<std::string> fail_call(std::string_view why) {
  return fail("invalid bridge call: " + std::string(why));
}

}  // namespace

Result<InvokeRequest> parse_bridge_call(ByteView wire) {
  std::string_view rest(reinterpret_cast<const char*>(wire.data()), wire.size());
  const auto name_line = take_line(rest);
  const auto parts_line = name_line ? take_line(rest) : std::nullopt;
  const auto args_line = parts_line ? take_line(rest) : std::nullopt;
  if (!args_line) return fail_call("incomplete header");

  InvokeRequest request;
  const json name = json::parse(*name_line, nullptr, false);
  if (!name.is_string()) return fail_call("command name is not a string");
  request.name = name.get<std::string>();

  const json parts = json::parse(*parts_line, nullptr, false);
  if (!parts.is_array()) return fail_call("byte-array list is malformed");
  std::size_t offset = 0;
  for (const auto& part : parts) {
    if (!part.is_array() || part.size() != 2 || !part[0].is_string() ||
        !part[1].is_number_unsigned()) {
      return fail_call("byte-array list is malformed");
    }
    const auto key = part[0].get<std::string>();
    const auto length = part[1].get<std::uint64_t>();
    if (length > rest.size() - offset) {
      return fail_call("byte array longer than the call");
    }
    const auto* begin = reinterpret_cast<const std::uint8_t*>(rest.data()) + offset;
    if (!request.binary_args.try_emplace(key, begin, begin + length).second) {
      return fail_call("byte array `" + key + "` given twice");
    }
    offset += length;
  }
  if (offset != rest.size()) {
    return fail_call("trailing bytes after the byte arrays");
  }
  request.args_json = std::string(*args_line);
  if (request.args_json.empty()) request.args_json = "{}";
  return request;
}

bool invoke_key_matches(std::string_view given, std::string_view key) {
  if (given.size() != key.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ key[i]);
  return diff == 0;
}

Result<std::string_view> strip_invoke_key(std::string_view message, std::string_view key) {
  const auto end = message.find('\n');
  if (end == std::string_view::npos || !invoke_key_matches(message.substr(0, end), key)) {
    return fail("invalid bridge call: the invoke key does not match");
  }
  return message.substr(end + 1);
}

std::string make_invoke_key() {
  unsigned char raw[16];
  std::size_t filled = 0;
  while (filled < sizeof raw) {
    const ssize_t got = getrandom(raw + filled, sizeof raw - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Without a key the bridge cannot tell its own pages from others: nothing sensible runs.
      std::fprintf(stderr, "Error: the random source failed while drawing the invoke key\n");
      std::exit(101);
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string key;
  constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char byte : raw) {
    key += kHex[byte >> 4];
    key += kHex[byte & 15];
  }
  return key;
}

std::string encode_message_reply(const InvokeResponse& response) {
  return (response.ok ? "1" : "0") + response.json;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

InvokeResponse error_response(std::string_view text) {
  return InvokeResponse{
      .ok = false,
      .json = json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace)};
}

}  // namespace zk::shell
