// Reading and rewriting the JSON texts that custom fields keep in the database: an item's
// custom_data and a definition's options. Texts are read strictly (JSON white space around the
// value and nothing else: no byte-order mark, no comments, no trailing data) and written in the
// custom-value normal form: compact, object members in UTF-8 byte order of their keys, strings
// escaped as append_json_string does, integers in plain decimal and other numbers with the
// fewest significant digits that read back to the same double.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// Values nested deeper than this are refused as unreadable, which keeps the writer's recursion
// bounded whatever a stored text holds.
inline constexpr int kMaxCustomValueDepth = 128;

// The one JSON value of `text`, or nothing when the text is not exactly one readable value.
std::optional<nlohmann::json> parse_stored_json(std::string_view text);

// Appends `value` in the custom-value normal form.
void write_normal_form(const nlohmann::json& value, std::string& out);

// The object of `custom_data` without its member `field_key` (compared byte for byte), in the
// normal form; nothing when `custom_data` is not a JSON object. When the text holds a key more
// than once, its last occurrence counts.
std::optional<std::string> remove_custom_value(std::string_view custom_data,
                                               std::string_view field_key);

}  // namespace zk
