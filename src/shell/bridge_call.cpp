/*
 * Decodes one bridge call, made of three header lines and then byte arrays, from bytes that come
 * in pieces of any size, and builds the keys and replies of the message channel. BridgeCallReader
 * hands out room and is told through wrote how much of it was filled. First the header grows until
 * its third newline, then each declared array is filled in order in its own buffer, then a single
 * probe byte catches trailing input. The first error is kept in error_, and every later call
 * returns it. read_bridge_call and parse_bridge_call drive the reader until a read gives zero
 * bytes, then return its finish.
 */
#include "shell/bridge_call.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "common/huge_pages.h"
#include "shell/byte_array_upload.h"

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
// 16 MiB: the most room one call to room gives an array, and the size that read_bridge_call asks
// for on each read.
constexpr std::size_t kBodyChunk = std::size_t{16} << 20;
// 256 MiB: the cap on what open_part reserves up front for one array; a larger array grows past it
// as its bytes come.
constexpr std::uint64_t kMaxReserve = std::uint64_t{256} << 20;

std::unexpected<std::string> fail_call(std::string_view why) {
  return fail("invalid bridge call: " + std::string(why));
}

}  // namespace

Result<InvokeRequest> parse_bridge_call(ByteView wire) {
  return read_bridge_call(
      [&wire](std::uint8_t* into, std::size_t size) -> std::optional<std::size_t> {
        // Once wire is used up this returns 0, which read_bridge_call takes as the end of the
        // body.
        const std::size_t n = std::min(size, wire.size());
        std::copy_n(wire.data(), n, into);
        wire = wire.subspan(n);
        return n;
      });
}

Result<std::span<std::uint8_t>> BridgeCallReader::room(std::size_t most) {
  if (!error_.empty()) return fail(error_);
  // A request for zero bytes still gets one byte of room, so input beyond the expected end is
  // always seen.
  most = std::max<std::size_t>(most, 1);
  if (!head_done_) {
    const std::size_t used = head_.size();
    // The head is grown in place and trimmed back in wrote. For example, room(1 MiB) before the
    // header has ended adds 64 KiB.
    last_room_ = std::min(most, kHeadChunk);
    head_.resize(used + last_room_);
    return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(head_.data()) + used,
                                   head_.size() - used);
  }
  if (part_ == declared_.size()) {
    // Every byte array is whole: anything more is an error, which one byte is enough to see.
    last_room_ = 1;
    return std::span<std::uint8_t>(&probe_, 1);
  }
  Bytes& bytes = *current_;
  const std::uint64_t length = declared_[part_].second;
  const std::size_t used = bytes.size();
  // Never more than the array still lacks. For example, with 40 MiB declared, 32 MiB filled and
  // most at 16 MiB, the room is 8 MiB.
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>({length - used, kBodyChunk, most}));
  last_room_ = want;
  bytes.resize(used + want);
  return std::span<std::uint8_t>(bytes.data() + used, want);
}

Status BridgeCallReader::wrote(std::size_t count) {
  if (!error_.empty()) return fail(error_);
  // last_room_ drops to zero below, so a wrote without a fresh room accepts only a count of zero.
  if (count > last_room_) return stop("more bytes written than there was room for");
  const std::size_t unused = last_room_ - count;
  last_room_ = 0;
  if (!head_done_) {
    // `room` grew the head by the space it gave; what was not written is taken back.
    head_.resize(head_.size() - unused);
    return take_head();
  }
  if (part_ == declared_.size()) {
    // A count of zero here is the end of the body and is accepted; any byte at all is trailing
    // input.
    if (count != 0) return stop("trailing bytes after the byte arrays");
    return {};
  }
  current_->resize(current_->size() - unused);
  return next_part_if_full();
}

Status BridgeCallReader::take(ByteView bytes) {
  while (!bytes.empty()) {
    auto into = room(bytes.size());
    if (!into) return std::unexpected(into.error());
    // The room can be smaller than what is left, because the head grows by at most 64 KiB and an
    // array by what it still lacks, so the loop takes the rest on later rounds.
    const std::size_t n = std::min(into->size(), bytes.size());
    std::copy_n(bytes.data(), n, into->data());
    if (auto taken = wrote(n); !taken) return taken;
    bytes = bytes.subspan(n);
  }
  return {};
}

bool BridgeCallReader::wants_bytes() const {
  return error_.empty() && head_done_ && part_ < declared_.size();
}

Result<ByteArrayUpload> BridgeCallReader::into_upload() {
  if (!wants_bytes()) return fail_call("no byte arrays are wanted");
  for (const auto& [key, bytes] : request_.binary_args) {
    // Bytes read together with the header already sit in their arrays, and an upload that starts
    // from empty arrays would not count them.
    if (!bytes.empty()) return fail_call("byte arrays came with the header");
  }
  // request_ and declared_ are moved out, so error_ makes the reader refuse every later room,
  // wrote or finish.
  error_ = fail_call("the call went on as an upload").error();
  return ByteArrayUpload(std::move(request_), std::move(declared_));
}

Result<InvokeRequest> BridgeCallReader::finish() {
  if (!error_.empty()) return fail(error_);
  if (!head_done_) return fail_call("incomplete header");
  // A declared array was still missing bytes when the body ended.
  if (part_ < declared_.size()) return fail_call("byte array longer than the call");
  return std::move(request_);
}

Status BridgeCallReader::stop(std::string_view why) {
  error_ = fail_call(why).error();
  return fail(error_);
}

Status BridgeCallReader::take_head() {
  // scanned_ and newlines_ persist from piece to piece, so each byte of the head is looked at
  // once, and the scan stops right after the third newline.
  for (; scanned_ < head_.size() && newlines_ < 3; ++scanned_) {
    if (head_[scanned_] == '\n' && ++newlines_ == 3) head_end_ = scanned_ + 1;
  }
  if (newlines_ < 3) return {};
  head_done_ = true;
  std::string_view rest(head_.data(), head_end_);
  // All three take_line results hold a value, since head_end_ sits just past the third newline.
  const auto name_line = take_line(rest);
  const auto parts_line = take_line(rest);
  const auto args_line = take_line(rest);

  // With exceptions turned off, malformed JSON parses to a discarded value, which fails is_string
  // like any other non-string.
  const json name = json::parse(*name_line, nullptr, false);
  if (!name.is_string()) return stop("command name is not a string");
  request_.name = name.get<std::string>();

  const json parts = json::parse(*parts_line, nullptr, false);
  if (!parts.is_array()) return stop("byte-array list is malformed");
  for (const auto& part : parts) {
    if (!part.is_array() || part.size() != 2 || !part[0].is_string() ||
        !part[1].is_number_unsigned()) {
      return stop("byte-array list is malformed");
    }
    declared_.emplace_back(part[0].get<std::string>(), part[1].get<std::uint64_t>());
  }
  // The views point into declared_, which does not change while the set lives.
  std::set<std::string_view> keys;
  for (const auto& [key, length] : declared_) {
    if (!keys.insert(key).second) return stop("byte array `" + key + "` given twice");
  }
  request_.args_json = std::string(*args_line);
  // An empty third line stands for no further arguments.
  if (request_.args_json.empty()) request_.args_json = "{}";

  // Bytes that came after the header in the same piece belong to the byte arrays.
  const std::string early = head_.substr(head_end_);
  head_.clear();
  part_ = 0;
  if (auto opened = open_part(); !opened) return opened;
  std::string_view left(early);
  while (!left.empty()) {
    // Early bytes beyond the last declared array are refused.
    if (part_ == declared_.size()) return stop("trailing bytes after the byte arrays");
    Bytes& bytes = *current_;
    const std::size_t take = static_cast<std::size_t>(
        std::min<std::uint64_t>(declared_[part_].second - bytes.size(), left.size()));
    bytes.insert(bytes.end(), left.begin(), left.begin() + take);
    left.remove_prefix(take);
    if (auto next = next_part_if_full(); !next) return next;
  }
  return {};
}

Status BridgeCallReader::open_part() {
  for (; part_ < declared_.size(); ++part_) {
    const auto& [key, length] = declared_[part_];
    // Each declared key gets an entry in binary_args, including zero-length ones, which the loop
    // then skips past.
    current_ = &request_.binary_args[key];
    if (length == 0) continue;
    // Sized from the declared length, but only reserved: a length the body does not hold
    // costs no memory.
    current_->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxReserve)));
    prefer_huge_pages(current_->data(), current_->capacity());
    return {};
  }
  current_ = nullptr;
  return {};
}

Status BridgeCallReader::next_part_if_full() {
  // current_ is null once every array is full, and then there is nothing to advance.
  if (current_ == nullptr || current_->size() < declared_[part_].second) return {};
  ++part_;
  return open_part();
}

Result<InvokeRequest> read_bridge_call(const BodyReader& read) {
  BridgeCallReader reader;
  for (;;) {
    auto room = reader.room(kBodyChunk);
    if (!room) return std::unexpected(room.error());
    const auto got = read(room->data(), room->size());
    if (!got) return fail_call("the request body is unreadable");
    // wrote comes before the zero check, so the reader trims its room and sees the end. A zero
    // read while the header is still incomplete leaves it that way, and finish reports it.
    if (auto taken = reader.wrote(*got); !taken) return std::unexpected(taken.error());
    if (*got == 0) return reader.finish();
  }
}

bool invoke_key_matches(std::string_view given, std::string_view key) {
  // Only the length can make this return early. Keys of equal length are compared over every byte,
  // with no exit at the first mismatch.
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
  // The returned view points into message and is valid only as long as message is.
  return message.substr(end + 1);
}

std::string make_invoke_key() {
  unsigned char raw[16];
  std::size_t filled = 0;
  while (filled < sizeof raw) {
    // With flags 0, getrandom reads the urandom source and blocks until it is initialised; short
    // reads and EINTR go round the loop again.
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
    // Two digits per byte, high nibble first. For example, 0xa7 becomes "a7", so the 16 bytes make
    // 32 characters.
    key += kHex[byte & 15];
  }
  return key;
}

std::string encode_message_reply(InvokeResponse response) {
  std::string text = std::move(response.json);
  // The kind character is put in front of the JSON in the same string, so the reply is not built
  // as a second string.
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
