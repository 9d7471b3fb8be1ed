/*
 * A hand-written JSON reader that turns a text into an nlohmann::json value and names each fault
 * with a message followed by " at line L column C". The Reader walks `text_` through `index_`,
 * peeking and eating one byte at a time. parse_value_at recurses once per container within a depth
 * budget. ignore_value instead skips a value with an explicit bracket stack, setting
 * `syntax_only_` so that strings and floats are checked only for form. A Fault's `positioned` flag
 * tells whether its position is attached yet; peek_invalid_type leaves it unattached for
 * fix_position to stamp later, and parse_document reads one value and then allows only white space
 * after it.
 */
#include "format/json_reader.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "format/json_describe.h"

namespace zk::json {
namespace {

// The message codes; error and peek_error append the position text to each of them.
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// Nesting deeper than this is refused rather than risking the stack.
constexpr int kMaxDepth = 128;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Encodes one code point in one to four bytes. Callers pass at most 0x10FFFF, since a surrogate
// pair combines to 0x10000..0x10FFFF. For example, 0xE9 becomes C3 A9.
void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Returns -1 for any byte that is not a hex digit, in either case.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps the reader's kind: a non-negative integer becomes number_unsigned, a negative one
// number_integer, and anything else number_float.
nlohmann::json number_json(const Number& n) {
  switch (n.kind) {
    case Number::Kind::kUnsigned:
      return n.u;
    case Number::Kind::kSigned:
      return n.i;
    case Number::Kind::kFloat:
      return n.f;
  }
  return nullptr;
}

}  // namespace

// Uses the same wording as describe_json_value, so a number named while skipping reads like one
// named after decoding.
std::string Number::describe() const {
  switch (kind) {
    case Kind::kUnsigned:
      return "integer `" + std::to_string(u) + "`";
    case Kind::kSigned:
      return "integer `" + std::to_string(i) + "`";
    case Kind::kFloat:
      return "floating point `" + float_for_message(f) + "`";
  }
  return {};
}

std::string Reader::position_text(std::size_t index) const {
  index = std::min(index, text_.size());
  std::size_t line = 1;
  std::size_t start_of_line = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(index - start_of_line);
}

// Positions the fault at `index_`, just past the byte last eaten, which gives that byte's 1-based
// column.
std::unexpected<Fault> Reader::error(std::string code) const {
  return std::unexpected<Fault>(Fault{code + position_text(index_), true});
}

// Counts the byte peeked but not yet eaten, so its column matches what error would give once that
// byte was eaten.
std::unexpected<Fault> Reader::peek_error(std::string code) const {
  return std::unexpected<Fault>(Fault{code + position_text(index_ + 1), true});
}

// Stamps a fault that was built without a position at the reader's current index; a positioned
// fault passes through unchanged.
Fault Reader::fix_position(Fault f) const {
  if (!f.positioned) {
    f.message += position_text(index_);
    f.positioned = true;
  }
  return f;
}

// Eats JSON white space and returns the first other byte without eating it, or nothing at the end
// of the text.
std::optional<unsigned char> Reader::parse_whitespace() {
  while (auto c = peek()) {
    if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
    eat();
  }
  return std::nullopt;
}

Read<std::uint16_t> Reader::decode_hex_escape() {
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return error(kEofString);
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int digit = hex_value(static_cast<unsigned char>(text_[index_ + k]));
    if (digit < 0) ok = false;
    value = value * 16 + (digit < 0 ? 0 : digit);
  }
  index_ += 4;
  if (!ok) return error(kInvalidEscape);
  return static_cast<std::uint16_t>(value);
}

// Called just after a backslash has been eaten; it appends the decoded character to `out`.
Read<void> Reader::parse_escape(std::string& out) {
  auto c = peek();
  if (!c) return error(kEofString);
  eat();
  switch (*c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return error(kInvalidEscape);
  }
  auto first = decode_hex_escape();
  if (!first) return std::unexpected(first.error());
  std::uint16_t n1 = *first;
  if (syntax_only_) {
    // The text is thrown away, so surrogates need no pairing; only the escape's form counts.
    return {};
  }
  // A trailing surrogate may not come first; any code unit outside D800..DFFF is written out as
  // is.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error(kLoneSurrogate);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(n1, out);
    return {};
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (char expected : {'\\', 'u'}) {
    auto next = peek();
    if (!next) return error(kEofString);
    eat();
    if (*next != static_cast<unsigned char>(expected)) return error(kUnexpectedEndOfHex);
  }
  auto second = decode_hex_escape();
  if (!second) return std::unexpected(second.error());
  std::uint16_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error(kLoneSurrogate);
  // Joins the pair into one code point. For example, D83D DE00 gives ((0x3D << 10) | 0x200) +
  // 0x10000 = 0x1F600.
  append_utf8(((static_cast<std::uint32_t>(n1) - 0xD800) << 10 | (n2 - 0xDC00)) + 0x10000, out);
  return {};
}

// Starts just after the opening quote. Bytes from 0x20 up, 0x7F included, are copied raw, so UTF-8
// passes through undecoded; only bytes below 0x20 are refused.
Read<std::string> Reader::parse_str() {
  std::string out;
  while (true) {
    auto c = peek();
    if (!c) return error(kEofString);
    eat();
    if (*c == '"') return out;
    if (*c == '\\') {
      if (auto escaped = parse_escape(out); !escaped) return std::unexpected(escaped.error());
    } else if (*c < 0x20) {
      return error(kControlCharacter);
    } else {
      out += static_cast<char>(*c);
    }
  }
}

// Matches the rest of a keyword whose first letter is already eaten. A text that stops inside it,
// such as "nul", reports EOF while parsing a value.
Read<void> Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    auto c = peek();
    if (!c) return error(kEofValue);
    eat();
    if (*c != static_cast<unsigned char>(expected)) return error(kExpectedIdent);
  }
  return {};
}

// Re-reads the whole lexeme from `start`, sign included, in one conversion.
Read<double> Reader::parse_float_text(std::size_t start) {
  std::string lexeme(text_.substr(start, index_ - start));
  // JSON's decimal point is always ".", whatever LC_NUMERIC says (GTK sets the user's locale, and
  // under a German one plain strtod stops at the "." of "1.5").
  locale_t c_numeric = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  // If the C locale cannot be made, the number is reported as invalid.
  if (c_numeric == static_cast<locale_t>(0)) return error(kInvalidNumber);
  double value = ::strtod_l(lexeme.c_str(), nullptr, c_numeric);
  ::freelocale(c_numeric);
  // A value that overflows to infinity is refused only when it is kept; while skipping, only its
  // form counts.
  if (std::isinf(value) && !syntax_only_) return error(kNumberOutOfRange);
  return value;
}

// `positive` false means the '-' has already been eaten, which is why `start` steps back one byte.
Read<Number> Reader::parse_number(bool positive) {
  const std::size_t start = positive ? index_ : index_ - 1;
  auto first = peek();
  if (!first) return error(kEofValue);
  eat();
  std::uint64_t significand = 0;
  bool overflowed = false;
  // A leading zero may not be followed by another digit: for "01" the fault is placed at the "1".
  if (*first == '0') {
    if (auto next = peek(); next && is_digit(*next)) return peek_error(kInvalidNumber);
  } else if (*first >= '1' && *first <= '9') {
    significand = *first - '0';
    while (auto next = peek()) {
      if (!is_digit(*next)) break;
      std::uint64_t digit = *next - '0';
      // Digits past the 64-bit range are still eaten, but the number becomes a float. For example,
      // 18446744073709551616 reads as about 1.8446744073709552e19.
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflowed = true;
      } else {
        significand = significand * 10 + digit;
      }
      eat();
    }
  } else {
    return error(kInvalidNumber);
  }

  bool is_float = overflowed;
  if (auto next = peek(); next && *next == '.') {
    eat();
    is_float = true;
    bool digits = false;
    while (auto d = peek()) {
      if (!is_digit(*d)) break;
      digits = true;
      eat();
    }
    // A decimal point needs at least one digit after it. "1.x" is an invalid number at the "x";
    // "1." at the end of the text is EOF.
    if (!digits) return peek() ? peek_error(kInvalidNumber) : peek_error(kEofValue);
  }
  if (auto next = peek(); next && (*next == 'e' || *next == 'E')) {
    eat();
    is_float = true;
    if (auto sign = peek(); sign && (*sign == '+' || *sign == '-')) eat();
    auto d = peek();
    if (!d) return error(kEofValue);
    eat();
    // The exponent, after an optional sign, needs at least one digit; "1e+" at the end of the text
    // is EOF.
    if (!is_digit(*d)) return error(kInvalidNumber);
    while (auto more = peek()) {
      if (!is_digit(*more)) break;
      eat();
    }
  }

  Number n{};
  if (is_float) {
    auto value = parse_float_text(start);
    if (!value) return std::unexpected(value.error());
    n.kind = Number::Kind::kFloat;
    n.f = *value;
  } else if (positive) {
    n.kind = Number::Kind::kUnsigned;
    n.u = significand;
  } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    // "-0" and values below the signed range read as floating point.
    n.kind = Number::Kind::kFloat;
    n.f = -static_cast<double>(significand);
  } else {
    n.kind = Number::Kind::kSigned;
    // The unsigned subtraction wraps to the two's-complement value, so a significand of 2^63
    // becomes the smallest int64.
    n.i = static_cast<std::int64_t>(0 - significand);
  }
  return n;
}

// Expects the closing ']'. A comma followed by ']' is named a trailing comma; any other leftover
// is named trailing characters.
Read<void> Reader::end_seq() {
  auto c = parse_whitespace();
  if (!c) return peek_error(kEofList);
  if (*c == ']') {
    eat();
    return {};
  }
  if (*c == ',') {
    eat();
    auto next = parse_whitespace();
    return peek_error(next && *next == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return peek_error(kTrailingCharacters);
}

// Expects the closing '}'; a stray comma is named a trailing comma, anything else trailing
// characters.
Read<void> Reader::end_map() {
  auto c = parse_whitespace();
  if (!c) return peek_error(kEofObject);
  if (*c == '}') {
    eat();
    return {};
  }
  return peek_error(*c == ',' ? kTrailingComma : kTrailingCharacters);
}

Read<void> Reader::parse_object_colon() {
  auto c = parse_whitespace();
  if (!c) return peek_error(kEofObject);
  if (*c != ':') return peek_error(kExpectedColon);
  eat();
  return {};
}

// The first element needs no comma and each later one needs exactly one. For "[1 2]" the fault is
// expected `,` or `]` at the "2", and for "[1,]" it is a trailing comma. It returns false at ']'
// without eating it.
Read<bool> Reader::has_next_element(bool& first) {
  auto c = parse_whitespace();
  if (!c) return peek_error(kEofList);
  if (*c == ']') return false;
  if (*c == ',' && !first) {
    eat();
    c = parse_whitespace();
  } else if (first) {
    first = false;
  } else {
    return peek_error(kExpectedListCommaOrEnd);
  }
  if (!c) return peek_error(kEofValue);
  if (*c == ']') return peek_error(kTrailingComma);
  return true;
}

// Does for objects what has_next_element does for arrays. It returns an empty key at '}', leaving
// the brace for end_map, and a key must begin with a quote.
Read<std::optional<std::string>> Reader::next_key(bool& first) {
  auto c = parse_whitespace();
  if (!c) return peek_error(kEofObject);
  if (*c == '}') return std::optional<std::string>();
  if (*c == ',' && !first) {
    eat();
    c = parse_whitespace();
  } else if (first) {
    first = false;
  } else {
    return peek_error(kExpectedObjectCommaOrEnd);
  }
  if (!c) return peek_error(kEofValue);
  if (*c == '}') return peek_error(kTrailingComma);
  if (*c != '"') return peek_error(kKeyMustBeString);
  eat();
  auto key = parse_str();
  if (!key) return std::unexpected(key.error());
  return std::optional<std::string>(std::move(*key));
}

// Only white space may follow the value; anything else is named trailing characters at its
// position.
Read<void> Reader::end() {
  if (parse_whitespace()) return peek_error(kTrailingCharacters);
  return {};
}

// Reads a scalar whole in order to name it, which moves the reader past it. For '[' or '{' nothing
// is eaten. The resulting fault has no position yet, so the caller's later fix_position places it.
Fault Reader::peek_invalid_type(std::string_view expected) {
  auto c = peek();
  std::string found;
  if (!c) return peek_error(kEofValue).error();
  switch (*c) {
    case 'n':
      eat();
      if (auto ok = parse_ident("ull"); !ok) return ok.error();
      found = "null";
      break;
    case 't':
      eat();
      if (auto ok = parse_ident("rue"); !ok) return ok.error();
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (auto ok = parse_ident("alse"); !ok) return ok.error();
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return s.error();
      found = "string " + quote_for_message(*s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      bool positive = *c != '-';
      if (!positive) eat();
      if (positive && !is_digit(*c)) return peek_error(kExpectedValue).error();
      auto n = parse_number(positive);
      if (!n) return n.error();
      found = n->describe();
    }
  }
  return Fault{"invalid type: " + found + ", expected " + std::string(expected), false};
}

// Restore sets `syntax_only_` back to false on every way out, whatever it was before.
Read<void> Reader::ignore_value() {
  syntax_only_ = true;
  struct Restore {
    bool& flag;
    ~Restore() { flag = false; }
  } restore{syntax_only_};
  // An explicit stack of open brackets, so hostile nesting cannot exhaust the call stack.
  std::string stack;
  // Each pass reads one scalar, or one opening bracket, and then settles every bracket that closes
  // after it.
  while (true) {
    auto c = parse_whitespace();
    if (!c) return peek_error(kEofValue);
    std::optional<char> opened;
    switch (*c) {
      case 'n':
        eat();
        if (auto ok = parse_ident("ull"); !ok) return ok;
        break;
      case 't':
        eat();
        if (auto ok = parse_ident("rue"); !ok) return ok;
        break;
      case 'f':
        eat();
        if (auto ok = parse_ident("alse"); !ok) return ok;
        break;
      case '"': {
        eat();
        if (auto s = parse_str(); !s) return std::unexpected(s.error());
        break;
      }
      case '[':
      case '{':
        eat();
        opened = static_cast<char>(*c);
        break;
      default: {
        bool positive = *c != '-';
        if (positive && !is_digit(*c)) return peek_error(kExpectedValue);
        if (!positive) eat();
        if (auto n = parse_number(positive); !n) return std::unexpected(n.error());
      }
    }

    // After a scalar, the innermost open frame is popped and must continue with a comma or its own
    // closing bracket. After a fresh bracket, its first token may close it at once or begin an
    // element.
    bool accept_comma;
    char frame;
    if (opened) {
      accept_comma = false;
      frame = *opened;
    } else if (!stack.empty()) {
      accept_comma = true;
      frame = stack.back();
      stack.pop_back();
    } else {
      return {};
    }
    // Close every bracket that ends here; stop at the comma before the next element.
    while (true) {
      auto next = parse_whitespace();
      if (!next) return peek_error(frame == '[' ? kEofList : kEofObject);
      // A comma is taken only after a complete value, never right after an opening bracket.
      if (*next == ',' && accept_comma) {
        eat();
        break;
      }
      bool closes = (*next == ']' && frame == '[') || (*next == '}' && frame == '{');
      if (!closes) {
        if (accept_comma) {
          return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
        }
        // For a fresh container, a non-closing byte begins its first element. A mismatch such as
        // "[}" gets here too and then fails as expected value.
        break;
      }
      eat();
      if (stack.empty()) return {};
      frame = stack.back();
      stack.pop_back();
      accept_comma = true;
    }
    // Each object member, the first included, has its key and colon read here before its value.
    if (frame == '{') {
      auto quote = parse_whitespace();
      if (!quote) return peek_error(kEofObject);
      if (*quote != '"') return peek_error(kKeyMustBeString);
      eat();
      if (auto key = parse_str(); !key) return std::unexpected(key.error());
      if (auto colon = parse_object_colon(); !colon) return colon;
    }
    // Pushes the frame back so that the value read next is matched against it. For example,
    // "[[1],2]" ends with the stack empty at the final ']'.
    stack.push_back(frame);
  }
}

// Starts with a budget of kMaxDepth, of which each container spends one.
Read<nlohmann::json> Reader::parse_value() { return parse_value_at(kMaxDepth); }

Read<nlohmann::json> Reader::parse_value_at(int depth) {
  auto c = parse_whitespace();
  if (!c) return peek_error(kEofValue);
  Read<nlohmann::json> value;
  switch (*c) {
    case 'n':
      eat();
      if (auto ok = parse_ident("ull"); !ok) return std::unexpected(ok.error());
      value = nullptr;
      break;
    case 't':
      eat();
      if (auto ok = parse_ident("rue"); !ok) return std::unexpected(ok.error());
      value = true;
      break;
    case 'f':
      eat();
      if (auto ok = parse_ident("alse"); !ok) return std::unexpected(ok.error());
      value = false;
      break;
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return std::unexpected(s.error());
      value = std::move(*s);
      break;
    }
    case '[': {
      // A container is allowed only while the budget left is at least 2. So 127 nested containers
      // are read, and the 128th's bracket is refused at its own column.
      if (depth - 1 == 0) return peek_error(kRecursionLimit);
      eat();
      nlohmann::json array = nlohmann::json::array();
      Read<void> ret;
      bool first = true;
      while (true) {
        auto more = has_next_element(first);
        if (!more) {
          ret = std::unexpected(more.error());
          break;
        }
        if (!*more) break;
        auto element = parse_value_at(depth - 1);
        if (!element) {
          ret = std::unexpected(element.error());
          break;
        }
        array.push_back(std::move(*element));
      }
      auto closed = end_seq();
      // end_seq runs even after a failed element; the element's fault is then reported in place of
      // any fault from the closing.
      if (!ret) return std::unexpected(fix_position(ret.error()));
      if (!closed) return std::unexpected(closed.error());
      value = std::move(array);
      break;
    }
    case '{': {
      if (depth - 1 == 0) return peek_error(kRecursionLimit);
      eat();
      nlohmann::json object = nlohmann::json::object();
      Read<void> ret;
      bool first = true;
      while (true) {
        auto key = next_key(first);
        if (!key) {
          ret = std::unexpected(key.error());
          break;
        }
        if (!*key) break;
        if (auto colon = parse_object_colon(); !colon) {
          ret = colon;
          break;
        }
        auto member = parse_value_at(depth - 1);
        if (!member) {
          ret = std::unexpected(member.error());
          break;
        }
        // A key given twice keeps the value of its last occurrence.
        object[**key] = std::move(*member);
      }
      auto closed = end_map();
      if (!ret) return std::unexpected(fix_position(ret.error()));
      if (!closed) return std::unexpected(closed.error());
      value = std::move(object);
      break;
    }
    default: {
      bool positive = *c != '-';
      if (positive && !is_digit(*c)) return peek_error(kExpectedValue);
      if (!positive) eat();
      auto n = parse_number(positive);
      if (!n) return std::unexpected(n.error());
      // A number that overflowed, or has a fraction or an exponent, arrives as a float; other
      // numbers arrive as integers.
      value = number_json(*n);
    }
  }
  return value;
}

// Reads exactly one value. A fault from the value gets its position stamped if it lacks one, and
// after the value only white space may remain.
std::expected<nlohmann::json, std::string> parse_document(std::string_view text) {
  Reader reader(text);
  auto value = reader.parse_value();
  if (!value) return std::unexpected(reader.fix_position(value.error()).message);
  if (auto rest = reader.end(); !rest) return std::unexpected(rest.error().message);
  return std::move(*value);
}

}  // namespace zk::json
