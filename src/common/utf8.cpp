#include "common/utf8.h"

#include <endian.h>

#include <cstdint>
#include <cstring>

#include "common/byte_words.h"

namespace zk {

std::size_t utf8_sequence_at(std::string_view s, std::size_t i, std::size_t& consumed) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = at(i);
  consumed = 1;
  if (b0 < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xbf;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    n = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    n = 3;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    n = 4;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char b = at(i + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xbf);
    if (!ok) return 0;
    consumed = k + 1;
  }
  return n;
}

namespace {

// The one scan behind both forms: with kNote, `escapes` gathers whether any ASCII byte is one
// JSON escapes (a multi-byte sequence never holds one).
template <bool kNote>
std::optional<Utf8Fault> scan_utf8(std::string_view text, bool& escapes) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 8) {
      const std::uint64_t word = load_word(text.data() + i);
      if (!any_high_bit(word)) {
        if constexpr (kNote) escapes |= any_json_escaped(word);
        i += 8;
        continue;
      }
    }
    if (bytes[i] < 0x80) {
      if constexpr (kNote) escapes |= is_json_escaped(bytes[i]);
      ++i;
      continue;
    }
    // Three-byte sequences, 1110xxxx 10xxxxxx 10xxxxxx, a sequence at a time while four bytes
    // are left. Leads E0 and ED limit their second byte's range, so they take the long way.
    const std::size_t run_from = i;
    while (size - i >= 4) {
      std::uint32_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      word = le32toh(word);
      const std::uint32_t low = word & 0x0F;
      if ((word & 0x00C0C0F0) != 0x008080E0 || low == 0x0 || low == 0xD) break;
      i += 3;
    }
    if (i != run_from) continue;
    std::size_t consumed;
    const std::size_t n = utf8_sequence_at(text, i, consumed);
    if (n > 0) {
      i += n;
      continue;
    }
    // A sequence that was well formed as far as it went, cut off by the end, is incomplete.
    const bool lead = bytes[i] >= 0xC2 && bytes[i] <= 0xF4;
    if (lead && i + consumed == size) return Utf8Fault{i, std::nullopt};
    return Utf8Fault{i, consumed};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
  bool unused = false;
  return scan_utf8<false>(text, unused);
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view text, bool& json_escapes) {
  json_escapes = false;
  return scan_utf8<true>(text, json_escapes);
}

bool is_valid_utf8(std::string_view bytes) { return !find_utf8_fault(bytes); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t consumed;
    const std::size_t n = utf8_sequence_at(bytes, i, consumed);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += kReplacementCharacter;
      i += consumed;
    }
  }
  return out;
}

}  // namespace zk
