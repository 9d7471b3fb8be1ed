// Trimming with the Unicode White_Space property, the rule the search box's text follows:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000. The text is UTF-8; a byte that does not begin a valid sequence ends the
// trimming at that end, so nothing that is not white space is ever removed.
#pragma once

#include <string_view>

namespace zk {

bool is_unicode_white_space(char32_t code_point);

// `text` without white space at either end (a view into `text`).
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace zk
