/*
 * Decodes one command's arguments by key, wording each failure through invalid_args_text. Each
 * getter goes through lookup, which first refuses keys carried as binary arguments, then parses
 * the JSON text once through parsed() and finds the key in the root object; the getter then checks
 * the value's kind. A parse failure is stored rather than thrown, so each later lookup reports it.
 * byte_array alone takes from the binary arguments, moving the entry out, and the destructor wipes
 * the parsed strings and then the arguments text.
 */
#include "format/argument_reader.h"

#include <limits>
#include <vector>

#include "format/json_describe.h"

namespace zk::app {
namespace {

using nlohmann::json;

// The names of what was expected, placed after "expected" in the failure texts.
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

// Takes a signed or an unsigned value, so a u64 above the i64 range prints in full.
std::string integer_found(auto value) { return "integer `" + std::to_string(value) + "`"; }

}  // namespace

// Holds either the parsed root or the parse failure text; a failed parse leaves root null.
struct ArgumentReader::Parsed {
  json root;
  std::optional<std::string> parse_error;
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

ArgumentReader::ArgumentReader(std::string_view command, std::string& args_json,
                               BinaryArgs& binary_args)
    : command_(command), args_json_(args_json), binary_args_(binary_args) {}

namespace {

// Without recursion: the page decides how deep its arguments nest.
void wipe_strings(json& root) {
  // Pointers into the tree stay valid: only string contents change, never its shape.
  std::vector<json*> left{&root};
  while (!left.empty()) {
    json& value = *left.back();
    left.pop_back();
    if (value.is_string()) {
      wipe_text(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
      for (json& element : value) left.push_back(&element);
    }
  }
}

}  // namespace

ArgumentReader::~ArgumentReader() {
  // Object keys are names the page chose, never secrets, and cannot be reached to change.
  if (parsed_) wipe_strings(parsed_->root);
  wipe_text(args_json_);
}

std::string ArgumentReader::failure(std::string_view key, std::string_view cause) const {
  return invalid_args_text(key, command_, cause);
}

// Parsed at most once: a failure is stored in place of the root, so each later lookup reports the
// same text.
const ArgumentReader::Parsed& ArgumentReader::parsed() {
  if (parsed_) return *parsed_;
  parsed_ = std::make_unique<Parsed>();
  try {
    parsed_->root = json::parse(args_json_, nullptr, /*allow_exceptions=*/true,
                                /*ignore_comments=*/false);
  } catch (const json::exception& error) {
    // A syntax fault, or a number too large for any type (out_of_range), named at its place.
    // The reader's own tag ("[json.exception.parse_error.101] ") means nothing to a user.
    std::string_view what = error.what();
    // A message that starts with the tag keeps only what follows its first "] "; any other message
    // is kept whole.
    if (what.starts_with("[json.exception.")) {
      if (const auto end = what.find("] "); end != std::string_view::npos)
        what.remove_prefix(end + 2);
    }
    parsed_->parse_error = std::string(what);
  }
  return *parsed_;
}

Result<const json*> ArgumentReader::lookup(std::string_view key) {
  // A key carried as binary cannot be read as a JSON value; only byte_array takes it.
  if (binary_args_.contains(std::string(key))) {
    std::string cause = "command ";
    cause += command_;
    cause += " expected a value for key ";
    cause += key;
    cause += " but the IPC call used a bytes payload";
    return fail(failure(key, cause));
  }
  const Parsed& p = parsed();
  if (p.parse_error) return fail(failure(key, *p.parse_error));
  // A root that is not an object has no keys, so each lookup ends in the missing-key text, such
  // as: invalid args `k` for command `c`: command c missing required key k.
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
  // Made in place: a temporary moved from would leave the text (a password, perhaps) behind.
  return Result<std::string>(std::in_place, v.get_ref<const std::string&>());
}

Result<std::int64_t> ArgumentReader::integer(std::string_view key) {
  auto found = lookup(key);
  if (!found) return fail(std::move(found.error()));
  const json& v = **found;
  // The JSON library counts unsigned numbers as integers too, so this takes only those parsed as
  // signed.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // 9223372036854775807 passes; 9223372036854775808 fails as an invalid value, expected i64.
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(n);
    }
    return fail(failure(key, invalid_value_text(integer_found(n), kExpectInteger)));
  }
  return fail(failure(key, invalid_type_text(v, kExpectInteger)));
}

// Absence counts only when the text parsed: a parse failure, or a key held in binary, goes on to
// lookup, which reports it.
Result<std::optional<std::string>> ArgumentReader::optional_text(std::string_view key) {
  if (!binary_args_.contains(std::string(key))) {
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
  // Erased after the move, so a second call falls through to the JSON text.
  if (auto it = binary_args_.find(std::string(key)); it != binary_args_.end()) {
    std::shared_ptr<ArrivingBytes> bytes = std::move(it->second);
    binary_args_.erase(it);
    return bytes;
  }
  auto list = byte_list(key);
  if (!list) return fail(std::move(list.error()));
  return std::make_shared<ArrivingBytes>(std::move(*list));
}

Result<Bytes> ArgumentReader::byte_list(std::string_view key) {
  auto found = lookup(key);
  if (!found) return fail(std::move(found.error()));
  const json& v = **found;
  if (!v.is_array()) return fail(failure(key, invalid_type_text(v, kExpectSequence)));
  Bytes bytes;
  bytes.reserve(v.size());
  for (const json& element : v) {
    // Only unsigned numbers up to 255 become bytes: 300 fails as an invalid value, -1 as a signed
    // one, and 1.5 or "a" as an invalid type, each expected u8.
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
