#include "app/argument_reader.h"

#include <limits>
#include <vector>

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

const ArgumentReader::Parsed& ArgumentReader::parsed() {
  if (parsed_) return *parsed_;
  ArgumentsSax sax;
  json::sax_parse(request_.args_json, &sax, json::input_format_t::json, true, false);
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

Result<Bytes> ArgumentReader::byte_list(std::string_view key) {
  if (auto it = request_.binary_args.find(std::string(key)); it != request_.binary_args.end()) {
    Bytes bytes = std::move(it->second);
    request_.binary_args.erase(it);
    return bytes;
  }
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
