// Names of attachments: the sanitised name a file is stored and shown under, and the MIME type
// derived from the name the user gave. Pure functions of the name; add_file calls both.
#pragma once

#include <string>
#include <string_view>

namespace zk {

// ASCII letters, digits, '.', ' ', '_' and '-' pass; every other code point becomes one '_'.
std::string sanitize_file_name(std::string_view file_name);

// MIME type from the name's (Unicode lower-cased) ending; "application/octet-stream" otherwise.
std::string mime_type_for_name(std::string_view file_name);

}  // namespace zk
