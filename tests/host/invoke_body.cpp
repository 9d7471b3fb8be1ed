/*
 * Splits a POST /invoke body by walking the top-level object by hand. Scanner steps over
 * whitespace and over the raw text of one value at a time, tracking only quotes and bracket depth.
 * split_invoke_body parses with nlohmann only each key and the "cmd" value, and copies the text of
 * "args" unchanged. Malformed "args" text therefore passes through here and is left to the
 * dispatcher's reader.
 */
#include "invoke_body.h"

#include <nlohmann/json.hpp>

namespace zk::test_host {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // Skips leading whitespace before looking, so separators may be surrounded by spaces.
  bool eat(char c) {
    skip_space();
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // The raw text of one JSON value; its well-formedness is the real parser's business.
  Result<std::string_view> value() {
    skip_space();
    const std::size_t start = pos_;
    if (at_end()) return fail("unexpected end of body");
    const char first = peek();
    if (first == '"') {
      if (!skip_string()) return fail("unterminated string");
    } else if (first == '{' || first == '[') {
      // Brackets inside strings are stepped over by skip_string, so a "]" inside quotes does not
      // change the depth.
      int depth = 0;
      while (!at_end()) {
        const char c = peek();
        if (c == '"') {
          if (!skip_string()) return fail("unterminated string");
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        ++pos_;
        // The loop stops as soon as the opening bracket is closed; for example, in [1,[2]],...
        // depth goes 1, 2, 1, 0 and the scan ends just after the second "]".
        if (depth == 0) break;
      }
      if (depth != 0) return fail("unbalanced brackets");
    } else {
      // Numbers, true, false and null run up to the next delimiter or whitespace; a value that
      // starts with a delimiter yields empty text, which later fails to parse as a key or as
      // "cmd".
      while (!at_end() && std::string_view(",}] \t\r\n").find(peek()) == std::string_view::npos) {
        ++pos_;
      }
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  bool skip_string() {
    ++pos_;  // opening quote
    while (!at_end()) {
      const char c = text_[pos_++];
      // A backslash skips the character after it, so an escaped quote does not end the string.
      if (c == '\\') {
        ++pos_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<InvokeBody> split_invoke_body(std::string_view body) {
  Scanner scan(body);
  if (!scan.eat('{')) return fail("the body must be a JSON object");
  InvokeBody out;
  bool have_cmd = false;
  if (!scan.eat('}')) {
    do {
      auto key_text = scan.value();
      if (!key_text) return fail(key_text.error());
      if (!scan.eat(':')) return fail("expected ':' after a key");
      auto value_text = scan.value();
      if (!value_text) return fail(value_text.error());
      const auto key = nlohmann::json::parse(*key_text, nullptr, false);
      if (!key.is_string()) return fail("object keys must be strings");
      // A repeated key is handled each time, so the last "cmd" and the last "args" win.
      if (key == "cmd") {
        const auto cmd = nlohmann::json::parse(*value_text, nullptr, false);
        if (!cmd.is_string()) return fail("\"cmd\" must be a string");
        out.cmd = cmd.get<std::string>();
        have_cmd = true;
      } else if (key == "args") {
        // Keys other than "cmd" and "args" are scanned past and ignored.
        out.args_json.assign(value_text->data(), value_text->size());
      }
    } while (scan.eat(','));
    if (!scan.eat('}')) return fail("expected ',' or '}'");
  }
  // Only whitespace may follow the closing brace; for example, {"cmd":"x"}{} is rejected.
  scan.skip_space();
  if (!scan.at_end()) return fail("trailing text after the body");
  // "{}" is a well-formed object but still fails here, because "cmd" is required.
  if (!have_cmd) return fail("the body has no \"cmd\"");
  return out;
}

}  // namespace zk::test_host
