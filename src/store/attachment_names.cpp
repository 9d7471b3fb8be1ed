#include "store/attachment_names.h"

#include <glib.h>

#include <array>
#include <memory>

namespace zk {
namespace {

bool passes_sanitizer(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == ' ' || c == '_' || c == '-';
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

struct MimeRule {
  std::string_view ending;
  std::string_view mime_type;
};

// The first matching ending decides.
constexpr std::array<MimeRule, 13> kMimeRules{{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
    {".pdf", "application/pdf"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.ms-excel"},
    {".txt", "text/plain"},
    {".md", "text/markdown"},
}};
constexpr std::string_view kDefaultMimeType = "application/octet-stream";

// Unicode lower-casing that is the same for every user: g_utf8_strdown follows the locale and,
// under a Turkish one, turns "I" into a dotless "ı", so "PHOTO.GIF" would stop being an image.
// Each code point takes its own lower case; U+0130 (capital I with dot above) is the one whose
// full lower case is two code points, "i" and a combining dot above.
std::string lower_case(const gchar* valid_utf8) {
  std::string out;
  for (const gchar* p = valid_utf8; *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == 0x0130) {
      out += "i\xcc\x87";
      continue;
    }
    gchar encoded[6];
    out.append(encoded, static_cast<std::size_t>(g_unichar_to_utf8(g_unichar_tolower(c), encoded)));
  }
  return out;
}

}  // namespace

std::string sanitize_file_name(std::string_view file_name) {
  std::string out;
  out.reserve(file_name.size());
  std::size_t i = 0;
  while (i < file_name.size()) {
    auto c = static_cast<unsigned char>(file_name[i]);
    if (c < 0x80) {
      out.push_back(passes_sanitizer(c) ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    // One underscore per code point, however many bytes it takes; a malformed byte counts as
    // one character of its own.
    out.push_back('_');
    std::size_t length = sequence_length(c);
    std::size_t taken = 1;
    while (taken < length && i + taken < file_name.size() &&
           is_continuation(static_cast<unsigned char>(file_name[i + taken]))) {
      ++taken;
    }
    i += taken == length ? length : 1;
  }
  return out;
}

std::string mime_type_for_name(std::string_view file_name) {
  if (file_name.empty()) return std::string(kDefaultMimeType);
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(file_name.data(), static_cast<gssize>(file_name.size())), &g_free);
  const std::string lower = lower_case(valid.get());
  for (const auto& rule : kMimeRules) {
    if (std::string_view(lower).ends_with(rule.ending)) return std::string(rule.mime_type);
  }
  return std::string(kDefaultMimeType);
}

}  // namespace zk
