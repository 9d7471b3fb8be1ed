// How the JSON reader names a value it did not expect, in the wording every decoding error of
// the command protocol uses: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"abc\"", "sequence", "map".
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zk {

std::string describe_json_value(const nlohmann::json& value);

// "invalid type: <found>, expected <expected>"
std::string invalid_type_text(const nlohmann::json& found, std::string_view expected);

// A string as the reader quotes it: in double quotes, with \" \\ \n \r \t and \u{..} escapes.
std::string quote_for_message(std::string_view text);

// A float as the reader writes it: shortest round-trip form, always with a decimal point.
std::string float_for_message(double value);

}  // namespace zk
