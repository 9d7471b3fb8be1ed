#include "shell/bridge_call.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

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

// The header is read in pieces of this size; byte arrays in pieces of at most kBodyChunk.
constexpr std::size_t kHeadChunk = 64 * 1024;
constexpr std::size_t kBodyChunk = std::size_t{16} << 20;
constexpr std::uint64_t kMaxReserve = std::uint64_t{256} << 20;

std::unexpected<std::string> fail_call(std::string_view why) {
  return fail("invalid bridge call: " + std::string(why));
}

}  // namespace

Result<InvokeRequest> parse_bridge_call(ByteView wire) {
  return read_bridge_call(
      [&wire](std::uint8_t* into, std::size_t size) -> std::optional<std::size_t> {
        const std::size_t n = std::min(size, wire.size());
        std::copy_n(wire.data(), n, into);
        wire = wire.subspan(n);
        return n;
      });
}

Result<InvokeRequest> read_bridge_call(const BodyReader& read) {
  const auto unreadable = [] { return fail_call("the request body is unreadable"); };

  // The three lines, and whatever of the first byte array came with the last read.
  std::string head;
  std::size_t scanned = 0;
  std::size_t newlines = 0;
  std::size_t head_end = 0;
  while (newlines < 3) {
    for (; scanned < head.size() && newlines < 3; ++scanned) {
      if (head[scanned] == '\n' && ++newlines == 3) head_end = scanned + 1;
    }
    if (newlines == 3) break;
    const std::size_t used = head.size();
    head.resize(used + kHeadChunk);
    const auto got = read(reinterpret_cast<std::uint8_t*>(head.data()) + used, kHeadChunk);
    if (!got) return unreadable();
    head.resize(used + *got);
    if (*got == 0) return fail_call("incomplete header");
  }
  std::string_view rest(head.data(), head_end);
  const auto name_line = take_line(rest);
  const auto parts_line = take_line(rest);
  const auto args_line = take_line(rest);

  InvokeRequest request;
  const json name = json::parse(*name_line, nullptr, false);
  if (!name.is_string()) return fail_call("command name is not a string");
  request.name = name.get<std::string>();

  const json parts = json::parse(*parts_line, nullptr, false);
  if (!parts.is_array()) return fail_call("byte-array list is malformed");
  std::vector<std::pair<std::string, std::uint64_t>> declared;
  for (const auto& part : parts) {
    if (!part.is_array() || part.size() != 2 || !part[0].is_string() ||
        !part[1].is_number_unsigned()) {
      return fail_call("byte-array list is malformed");
    }
    declared.emplace_back(part[0].get<std::string>(), part[1].get<std::uint64_t>());
  }
  request.args_json = std::string(*args_line);
  if (request.args_json.empty()) request.args_json = "{}";

  std::string_view early(head.data() + head_end, head.size() - head_end);
  for (const auto& [key, length] : declared) {
    auto [slot, added] = request.binary_args.try_emplace(key);
    if (!added) return fail_call("byte array `" + key + "` given twice");
    Bytes& bytes = slot->second;
    // Sized from the declared length, but only reserved: a length the body does not hold
    // costs no memory.
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxReserve)));
    const std::size_t from_head =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, early.size()));
    bytes.insert(bytes.end(), early.begin(), early.begin() + from_head);
    early.remove_prefix(from_head);
    while (bytes.size() < length) {
      const std::size_t used = bytes.size();
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(length - used, kBodyChunk));
      bytes.resize(used + want);
      const auto got = read(bytes.data() + used, want);
      if (!got) return unreadable();
      bytes.resize(used + *got);
      if (*got == 0) return fail_call("byte array longer than the call");
    }
  }
  if (!early.empty()) return fail_call("trailing bytes after the byte arrays");
  std::uint8_t probe = 0;
  const auto more = read(&probe, 1);
  if (!more) return unreadable();
  if (*more != 0) return fail_call("trailing bytes after the byte arrays");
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

std::string encode_message_reply(InvokeResponse response) {
  std::string text = std::move(response.json);
  text.insert(text.begin(), response.ok ? '1' : '0');
  return text;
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
