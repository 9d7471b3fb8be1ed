#include "format/byte_list_args.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "common/huge_pages.h"

namespace zk {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An array of plain numbers 0..255, read with a loop of its own instead of a general JSON lexer.
// It takes only what is certainly a valid byte list (digits without a leading zero, commas, JSON
// white space) and gives up on anything else, which the dispatcher's reader then names.
// On success `pos` is just past the closing bracket.
std::optional<Bytes> read_plain_byte_array(std::string_view text, std::size_t& pos) {
  const char* p = text.data() + pos;
  const char* const end = text.data() + text.size();
  if (p >= end || *p != '[') return std::nullopt;
  ++p;
  Bytes bytes;
  // Every element but the last takes two characters or more, the last one or more, so this is
  // room enough even for a list the text ends inside; written through a plain pointer and cut
  // to size at the end, the loop keeps its state in registers.
  bytes.reserve((static_cast<std::size_t>(end - p) + 1) / 2);
  prefer_huge_pages(bytes.data(), bytes.capacity());
  bytes.resize(bytes.capacity());
  std::uint8_t* const first = bytes.data();
  std::uint8_t* out = first;
  auto skip_space = [&] {
    while (p < end && is_json_space(*p)) ++p;
  };
  auto done = [&](const char* close) {
    pos = static_cast<std::size_t>(close + 1 - text.data());
    bytes.resize(static_cast<std::size_t>(out - first));
    return std::optional<Bytes>(std::move(bytes));
  };
  skip_space();
  if (p < end && *p == ']') return done(p);
  for (;;) {
    // The usual element, far from the end: one to three digits and a comma, with no space. Its
    // length and value are worked out without branching on them (element lengths in a random
    // byte list follow no pattern the processor could predict); one test tells whether it was
    // the usual kind.
    if (end - p >= 5) {
      const unsigned d0 = static_cast<unsigned char>(p[0]) - '0';
      const unsigned d1 = static_cast<unsigned char>(p[1]) - '0';
      const unsigned d2 = static_cast<unsigned char>(p[2]) - '0';
      const unsigned second = d1 <= 9 ? 1 : 0;
      const unsigned third = second & (d2 <= 9 ? 1 : 0);
      const unsigned length = 1 + second + third;
      const unsigned two = d0 * 10 + d1;
      const unsigned values[3] = {d0, two, two * 10 + d2};
      const unsigned value = values[length - 1];
      // No leading zero before a second digit, as JSON has it.
      const bool usual = d0 <= 9 && (d0 != 0 || second == 0) && value <= 255;
      if (usual && p[length] == ',') {
        *out++ = static_cast<std::uint8_t>(value);
        p += length + 1;
        continue;
      }
    }
    if (p >= end) return std::nullopt;
    unsigned value = static_cast<unsigned char>(*p) - '0';
    if (value > 9) return std::nullopt;
    ++p;
    if (value != 0) {
      for (int digits = 1; p < end; ++digits) {
        const unsigned digit = static_cast<unsigned char>(*p) - '0';
        if (digit > 9) break;
        if (digits == 3) return std::nullopt;
        value = value * 10 + digit;
        ++p;
      }
      if (value > 255) return std::nullopt;
    }
    *out++ = static_cast<std::uint8_t>(value);
    skip_space();
    if (p >= end) return std::nullopt;
    if (*p == ',') {
      ++p;
      skip_space();
      continue;
    }
    if (*p == ']') return done(p);
    // A fraction, an exponent, a second digit after a zero or anything else.
    return std::nullopt;
  }
}

// Skips the JSON string starting at `pos` (its opening quote); false when it does not end.
bool skip_json_string(std::string_view text, std::size_t& pos, bool& escaped) {
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      escaped = true;
      ++i;
    } else if (text[i] == '"') {
      pos = i + 1;
      return true;
    }
  }
  return false;
}

// The top-level `bytes` member of an arguments object when it is a plain byte list: where its
// key starts and its value ends, and the bytes. Nothing when the text has no such member or more
// than one, when it is not a plain byte list, or when the structure is anything but plain (a
// top-level key written with escapes could be another spelling of `bytes`).
struct PlainByteList {
  std::size_t key = 0;
  std::size_t value = 0;
  std::size_t end = 0;
  Bytes bytes;
};

std::optional<PlainByteList> find_plain_byte_list(std::string_view text) {
  std::optional<PlainByteList> found;
  bool seen = false;
  std::size_t i = 0;
  while (i < text.size() && is_json_space(text[i])) ++i;
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  int depth = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t start = i;
      bool escaped = false;
      if (!skip_json_string(text, i, escaped)) return std::nullopt;
      if (depth != 1) continue;
      std::size_t after = i;
      while (after < text.size() && is_json_space(text[after])) ++after;
      if (after >= text.size() || text[after] != ':') continue;  // a value, not a key
      if (escaped) return std::nullopt;
      if (text.substr(start, i - start) != "\"bytes\"") continue;
      if (seen) return std::nullopt;
      seen = true;
      ++after;
      while (after < text.size() && is_json_space(text[after])) ++after;
      std::size_t end = after;
      auto bytes = read_plain_byte_array(text, end);
      if (!bytes) return std::nullopt;
      found = PlainByteList{start, after, end, std::move(*bytes)};
      i = end;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    ++i;
  }
  return found;
}

}  // namespace

void carry_byte_list_in_binary(std::string& args_json, BinaryArgs& binary_args) {
  const std::string_view text = args_json;
  auto list = find_plain_byte_list(text);
  if (!list) return;
  // The member goes with the comma that joins it to its neighbour.
  std::size_t cut_begin = list->key;
  std::size_t cut_end = list->end;
  std::size_t next = cut_end;
  while (next < text.size() && is_json_space(text[next])) ++next;
  if (next < text.size() && text[next] == ',') {
    cut_end = next + 1;
  } else {
    std::size_t before = cut_begin;
    while (before > 0 && is_json_space(text[before - 1])) --before;
    if (before > 0 && text[before - 1] == ',') cut_begin = before - 1;
  }
  // Anything else wrong with the text is the reader's to name, at its own positions: the text
  // is judged with an empty list in the place of this one, which keeps its shape.
  const std::string shape =
      std::string(text.substr(0, list->value)) + "[]" + std::string(text.substr(list->end));
  if (!nlohmann::json::accept(shape)) return;
  std::string rest;
  rest.reserve(text.size() - (cut_end - cut_begin));
  rest.append(text.substr(0, cut_begin)).append(text.substr(cut_end));
  args_json = std::move(rest);
  binary_args["bytes"] = std::make_shared<ArrivingBytes>(std::move(list->bytes));
}

}  // namespace zk
