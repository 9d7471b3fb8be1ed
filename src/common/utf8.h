// UTF-8 well-formedness by the Unicode standard's table 3-7 (no overlongs, no surrogates,
// nothing above U+10FFFF), and the lossy repair that replaces each ill-formed part with U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zk {

inline constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";

// The length of the well-formed sequence starting at `i`, or 0 when it is ill-formed; then
// `consumed` is the number of bytes one U+FFFD stands for (the "maximal subpart" rule).
std::size_t utf8_sequence_at(std::string_view s, std::size_t i, std::size_t& consumed);

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zk
