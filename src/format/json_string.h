// The one JSON string writer of the back end: every reply, record and error text the program
// writes as JSON goes through it, so all of them escape alike.
#pragma once

#include <string>
#include <string_view>

namespace zk {

// Appends `text` as a JSON string: \" and \\, the short escapes \b \t \n \f \r, other controls
// below U+0020 as \u00xx (lower-case hex), everything else (U+007F and non-ASCII included) as is,
// except that each ill-formed UTF-8 part becomes U+FFFD: the output is always valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

// The same for a text already known to be valid UTF-8 (a database text that was checked on
// reading), in two steps for a writer that sizes its output once: the length of the JSON
// string, quotes included, then the string written at `at` given that length (room for it
// must be there); returns the end of what was written. The same escapes, without checking the
// text a second time.
std::size_t valid_json_string_size(std::string_view text);
char* write_valid_json_string(char* at, std::string_view text, std::size_t size);

}  // namespace zk
