#include "app/argument_reader.h"

#include <limits>
#include <vector>

#include "common/huge_pages.h"
#include "common/json_describe.h"

namespace zk::app {
namespace {

using nlohmann::json;

// The one argument that may carry an attachment's bytes.
constexpr std::string_view kByteListKey = "bytes";

constexpr std::string_view kExpectText = "a string";
constexpr std::string_view kExpectInteger = "i64";
constexpr std::string_view kExpectSequence = "a sequence";
constexpr std::string_view kExpectByte = "u8";

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string integer_found(auto value) { return "integer `" + std::to_string(value) + "`"; }

// Builds the DOM of the arguments value, except that the array under the top-level key
// `bytes` goes element by element into a byte buffer. Elements are checked as they arrive and
// the first bad one is remembered, as a decoder reading them in order would report it.
class ArgumentsSax {
 public:
  json root;
  std::optional<std::string> error;
  bool captured = false;
  Bytes bytes;
  std::optional<std::string> bytes_error;

  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool value) { return scalar(json(value)); }
  bool number_integer(json::number_integer_t value) { return scalar(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return scalar(json(value)); }
  bool number_float(json::number_float_t value, const std::string&) { return scalar(json(value)); }
  bool string(std::string& value) { return scalar(json(std::move(value))); }
  bool binary(json::binary_t& value) { return scalar(json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) {
    if (capture_next_) {
      capture_next_ = false;
      capture_depth_ = 1;
      captured = true;
      bytes.clear();
      bytes_error.reset();
      return true;
    }
    return open(json::array());
  }
  bool end_object() { return close(); }
  bool end_array() {
    if (capture_depth_ == 1) {
      capture_depth_ = 0;
      return true;
    }
    return close();
  }

  bool key(std::string& value) {
    if (capture_depth_ > 0) return true;
    if (stack_.size() == 1 && value == kByteListKey) {
      // A repeated key counts with its last value.
      captured = false;
      bytes.clear();
      bytes_error.reset();
      stack_.back()->erase(value);
      capture_next_ = true;
    } else {
      capture_next_ = false;
    }
    key_ = std::move(value);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The reader's own tag ("[json.exception.parse_error.101] ") means nothing to a user.
    std::string_view what = ex.what();
    if (what.starts_with("[json.exception.")) {
      if (const auto end = what.find("] "); end != std::string_view::npos)
        what.remove_prefix(end + 2);
    }
    error = std::string(what);
    return false;
  }

 private:
  bool scalar(json value) {
    if (capture_depth_ > 0) {
      if (capture_depth_ == 1) byte_element(value);
      return true;
    }
    capture_next_ = false;
    place(std::move(value));
    return true;
  }

  void byte_element(const json& value) {
    if (bytes_error) return;
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n <= 255) {
        bytes.push_back(static_cast<std::uint8_t>(n));
        return;
      }
      bytes_error = invalid_value_text(integer_found(n), kExpectByte);
    } else if (value.is_number_integer()) {
      bytes_error = invalid_value_text(integer_found(value.get<std::int64_t>()), kExpectByte);
    } else {
      bytes_error = invalid_type_text(value, kExpectByte);
    }
  }

  bool open(json container) {
    if (capture_depth_ > 0) {
      if (capture_depth_ == 1) byte_element(container);
      ++capture_depth_;
      return true;
    }
    capture_next_ = false;
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    if (capture_depth_ > 0) {
      --capture_depth_;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  std::vector<json*> stack_;
  std::string key_;
  bool capture_next_ = false;
  int capture_depth_ = 0;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The dedicated reader for the one large argument: an array of plain numbers 0..255, read with
// a loop of its own instead of the general lexer. It takes only what is certainly a valid byte
// list (digits without a leading zero, commas, JSON white space) and gives up on anything else,
// which then goes through the general reader for its exact failure text.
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

// The top-level `bytes` array of an arguments object, read by the dedicated reader, and where
// its text lies. Nothing when the text has no such member, when the last one is not a plain
// byte list, or when the structure is anything but plain (a top-level key written with
// escapes could be another spelling of `bytes`): the general reader then does it all.
struct PlainByteList {
  std::size_t begin = 0;
  std::size_t end = 0;
  Bytes bytes;
};

std::optional<PlainByteList> find_plain_byte_list(std::string_view text) {
  std::optional<PlainByteList> found;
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
      ++after;
      while (after < text.size() && is_json_space(text[after])) ++after;
      if (after >= text.size() || text[after] != '[') {
        found.reset();  // the last `bytes` is something else: the general reader says what
        continue;
      }
      std::size_t end = after;
      auto bytes = read_plain_byte_array(text, end);
      if (!bytes) return std::nullopt;
      found = PlainByteList{after, end, std::move(*bytes)};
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

struct ArgumentReader::Parsed {
  json root;
  std::optional<std::string> parse_error;
  bool captured = false;
  Bytes bytes;
  std::optional<std::string> bytes_error;
};

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += cause;
  return out;
}

ArgumentReader::ArgumentReader(std::string_view command, shell::InvokeRequest& request)
    : command_(command), request_(request) {}

ArgumentReader::~ArgumentReader() = default;

std::string ArgumentReader::failure(std::string_view key, std::string_view cause) const {
  return invalid_args_text(key, command_, cause);
}

namespace {

ArgumentsSax parse_arguments(std::string_view text) {
  ArgumentsSax sax;
  json::sax_parse(text, &sax, json::input_format_t::json, true, false);
  return sax;
}

}  // namespace

const ArgumentReader::Parsed& ArgumentReader::parsed() {
  if (parsed_) return *parsed_;
  ArgumentsSax sax;
  bool done = false;
  // An attachment's bytes go through the dedicated reader; the rest of the object, with an
  // empty list in their place, through the general one. Should that rest not read cleanly, the
  // whole text is read the general way, so every failure text (positions included) is the
  // general reader's own.
  if (auto plain = find_plain_byte_list(request_.args_json)) {
    const std::string_view text = request_.args_json;
    std::string rest;
    rest.reserve(text.size() - (plain->end - plain->begin) + 2);
    rest.append(text.substr(0, plain->begin)).append("[]").append(text.substr(plain->end));
    sax = parse_arguments(rest);
    if (!sax.error && sax.captured && sax.bytes.empty() && !sax.bytes_error) {
      sax.bytes = std::move(plain->bytes);
      done = true;
    }
  }
  if (!done) sax = parse_arguments(request_.args_json);
  parsed_ = std::make_unique<Parsed>();
  if (sax.error) {
    parsed_->parse_error = std::move(sax.error);
  } else {
    parsed_->root = std::move(sax.root);
    parsed_->captured = sax.captured;
    parsed_->bytes = std::move(sax.bytes);
    parsed_->bytes_error = std::move(sax.bytes_error);
  }
  return *parsed_;
}

Result<const json*> ArgumentReader::lookup(std::string_view key) {
  if (request_.binary_args.contains(std::string(key))) {
    std::string cause = "command ";
    cause += command_;
    cause += " expected a value for key ";
    cause += key;
    cause += " but the IPC call used a bytes payload";
    return fail(failure(key, cause));
  }
  const Parsed& p = parsed();
  if (p.parse_error) return fail(failure(key, *p.parse_error));
  if (p.root.is_object()) {
    auto it = p.root.find(key);
    if (it != p.root.end()) return &*it;
  }
  std::string cause = "command ";
  cause += command_;
  cause += " missing required key ";
  cause += key;
  return fail(failure(key, cause));
}

Result<const json*> ArgumentReader::value(std::string_view key) { return lookup(key); }

Result<std::string> ArgumentReader::text(std::string_view key) {
  auto found = lookup(key);
  if (!found) return fail(std::move(found.error()));
  const json& v = **found;
  if (!v.is_string()) return fail(failure(key, invalid_type_text(v, kExpectText)));
  return v.get<std::string>();
}

Result<std::int64_t> ArgumentReader::integer(std::string_view key) {
  auto found = lookup(key);
  if (!found) return fail(std::move(found.error()));
  const json& v = **found;
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(n);
    }
    return fail(failure(key, invalid_value_text(integer_found(n), kExpectInteger)));
  }
  return fail(failure(key, invalid_type_text(v, kExpectInteger)));
}

Result<std::optional<std::string>> ArgumentReader::optional_text(std::string_view key) {
  if (!request_.binary_args.contains(std::string(key))) {
    const Parsed& p = parsed();
    if (!p.parse_error && (!p.root.is_object() || !p.root.contains(key))) {
      return std::optional<std::string>();
    }
  }
  auto found = lookup(key);
  if (!found) return fail(std::move(found.error()));
  const json& v = **found;
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return fail(failure(key, invalid_type_text(v, kExpectText)));
  return std::optional<std::string>(v.get<std::string>());
}

Result<std::shared_ptr<ArrivingBytes>> ArgumentReader::byte_array(std::string_view key) {
  if (auto it = request_.binary_args.find(std::string(key)); it != request_.binary_args.end()) {
    std::shared_ptr<ArrivingBytes> bytes = std::move(it->second);
    request_.binary_args.erase(it);
    return bytes;
  }
  auto list = byte_list(key);
  if (!list) return fail(std::move(list.error()));
  return std::make_shared<ArrivingBytes>(std::move(*list));
}

Result<Bytes> ArgumentReader::byte_list(std::string_view key) {
  const Parsed& p = parsed();
  if (!p.parse_error && key == kByteListKey && p.captured) {
    if (p.bytes_error) return fail(failure(key, *p.bytes_error));
    Bytes bytes = std::move(parsed_->bytes);
    parsed_->captured = false;
    return bytes;
  }
  auto found = lookup(key);
  if (!found) return fail(std::move(found.error()));
  const json& v = **found;
  if (!v.is_array()) return fail(failure(key, invalid_type_text(v, kExpectSequence)));
  Bytes bytes;
  bytes.reserve(v.size());
  for (const json& element : v) {
    if (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) {
      bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
    } else if (element.is_number_unsigned()) {
      return fail(failure(
          key, invalid_value_text(integer_found(element.get<std::uint64_t>()), kExpectByte)));
    } else if (element.is_number_integer()) {
      return fail(failure(
          key, invalid_value_text(integer_found(element.get<std::int64_t>()), kExpectByte)));
    } else {
      return fail(failure(key, invalid_type_text(element, kExpectByte)));
    }
  }
  return bytes;
}

}  // namespace zk::app
