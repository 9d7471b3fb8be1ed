#include "app/replies.h"

namespace zk::app {

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  write_json_string(out, text);
  return out;
}

std::string auth_state_reply(bool has_password) {
  return has_password ? R"({"has_password":true})" : R"({"has_password":false})";
}

std::string create_item_reply(std::int64_t id) { return R"({"id":)" + std::to_string(id) + "}"; }

shell::InvokeResponse success_reply(std::string json) { return {true, std::move(json)}; }

shell::InvokeResponse error_reply(std::string_view text) { return {false, json_string(text)}; }

}  // namespace zk::app
