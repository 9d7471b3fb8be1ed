// UTF-8 well-formedness by the Unicode standard's table 3-7 (no overlongs, no surrogates,
// nothing above U+10FFFF), and the lossy repair that replaces each ill-formed part with U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

inline constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";

// The length of the well-formed sequence starting at `i`, or 0 when it is ill-formed; then
// `consumed` is the number of bytes one U+FFFD stands for (the "maximal subpart" rule).
std::size_t utf8_sequence_at(std::string_view s, std::size_t i, std::size_t& consumed);

// Where a byte string stops being UTF-8: the length of valid text before the fault, and the
// length of the faulty sequence (none when the text ends inside a sequence). A sequence counts
// as faulty at the first byte that cannot continue it, so overlong forms, surrogates and code
// points above U+10FFFF are refused at their second byte.
struct Utf8Fault {
  std::size_t valid_up_to;
  std::optional<std::size_t> error_len;
};

// The first fault, or none for valid UTF-8. Runs of ASCII and of three-byte sequences (CJK) are
// read several bytes at a time.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// The same, noting on the way whether the text holds a byte that a JSON string escapes (a
// control, '"' or '\\'), for writers that would otherwise look for them again.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes, bool& json_escapes);

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zk
