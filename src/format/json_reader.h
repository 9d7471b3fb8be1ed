// A JSON reader that reports faults the way the key file and recovery file messages word them:
// "<fault> at line L column C", where L is 1-based and C counts the bytes read on that line
// (0 before the first). Reading is streaming and byte-exact, so a record decoder built on it
// can reject duplicate keys, check number kinds and report each fault where it was found.
// Faults raised by a decoder rather than the syntax ("missing field `mode`") carry no position
// until fix_position() gives them the reader's current one.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zk::json {

struct Fault {
  std::string message;
  bool positioned = false;
};

template <class T>
using Read = std::expected<T, Fault>;

inline std::unexpected<Fault> fault(std::string message) {
  return std::unexpected<Fault>(Fault{std::move(message), false});
}

// A number as read: unsigned, negative or (anything with a fraction, exponent or beyond the
// 64-bit range) floating point.
struct Number {
  enum class Kind { kUnsigned, kSigned, kFloat } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  // The reader's wording: "integer `5`", "integer `-1`", "floating point `1.5`".
  std::string describe() const;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips white space; the next byte without consuming it, or nullopt at the end.
  std::optional<unsigned char> parse_whitespace();
  void eat() { ++index_; }

  // Faults positioned at the last byte read, or at the byte just peeked.
  std::unexpected<Fault> error(std::string code) const;
  std::unexpected<Fault> peek_error(std::string code) const;
  Fault fix_position(Fault f) const;

  // The rest of a string whose opening quote was eaten, unescaped.
  Read<std::string> parse_str();
  // The rest of a literal whose first letter was eaten.
  Read<void> parse_ident(std::string_view rest);
  // A number; for a negative one the "-" was eaten and `positive` is false.
  Read<Number> parse_number(bool positive);
  // Checks and skips one value of any kind (no depth limit: it keeps its own stack). Only the
  // syntax counts: a value that is well-formed but has no in-memory form (a number beyond
  // double's range, an escaped lone surrogate) is skipped like any other.
  Read<void> ignore_value();
  // One value of any kind into a tree; a key that occurs twice keeps its last value.
  Read<nlohmann::json> parse_value();

  // After an array's or object's elements: the closing bracket.
  Read<void> end_seq();
  Read<void> end_map();
  Read<void> parse_object_colon();
  // Whether another element follows (eating the comma); `first` is cleared on the first call.
  Read<bool> has_next_element(bool& first);
  // The next key of an object (eating the comma), or nullopt at its end.
  Read<std::optional<std::string>> next_key(bool& first);
  // Only white space may follow the value.
  Read<void> end();

  // "invalid type: <what the next value is>, expected <expected>", consuming that value's
  // scalar text; positioned by the caller through fix_position.
  Fault peek_invalid_type(std::string_view expected);

 private:
  std::string position_text(std::size_t index) const;
  std::optional<unsigned char> peek() const {
    if (index_ >= text_.size()) return std::nullopt;
    return static_cast<unsigned char>(text_[index_]);
  }
  Read<void> parse_escape(std::string& out);
  Read<std::uint16_t> decode_hex_escape();
  Read<double> parse_float_text(std::size_t start);
  Read<nlohmann::json> parse_value_at(int depth);

  std::string_view text_;
  std::size_t index_ = 0;
  // While set, strings and numbers are checked for syntax only (see ignore_value).
  bool syntax_only_ = false;
};

// Parses one whole text as a JSON value of any kind: the description of the first fault.
std::expected<nlohmann::json, std::string> parse_document(std::string_view text);

}  // namespace zk::json
