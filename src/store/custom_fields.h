// Custom-field definitions per category and the three commands of the front end's field
// manager. A definition's key and category never change once stored; deleting one also removes
// its values from the category's items, rewriting their custom_data in the normal form of
// store/custom_values.h. The commands run on the connection their caller holds
// (app/record_commands.h takes the lock).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace zk {

inline constexpr const char* kCustomFieldNotFoundText = "未找到自定义字段";

struct CustomFieldDef {
  std::optional<std::int64_t> id;  // absent for a definition still to be created
  std::string category;
  std::string field_key;
  std::string label;
  std::string field_type;
  std::optional<std::vector<std::string>> options;
};

// Decodes the `def` argument: an object (unknown keys skipped) or an array of six elements.
// Errors are the JSON reader's texts, e.g. "missing field `label`", "invalid length 5,
// expected struct CustomFieldDef with 6 elements".
Result<CustomFieldDef> deserialize_custom_field_def(const nlohmann::json& value);

// Appends {"id":..,"category":..,"field_key":..,"label":..,"field_type":..,"options":..}.
void serialize_custom_field_def(const CustomFieldDef& def, std::string& out);

// Appends "[" def "," def ... "]".
void serialize_custom_field_list(const std::vector<CustomFieldDef>& defs, std::string& out);

// The stored options column: a JSON array of strings, or absent for NULL and anything else.
std::optional<std::vector<std::string>> parse_field_options(const std::optional<std::string>& text);

// The category's definitions ordered by position, then id.
Result<std::vector<CustomFieldDef>> list_custom_fields(sqlite3* db, const std::string& category);

// Updates label, type and options of an existing definition ("未找到自定义字段" when the id is
// not in that category), or inserts a new one at the end of its category.
Status save_custom_field(sqlite3* db, const CustomFieldDef& def);

// Deletes the definition and removes the key from the custom_data of the category's items.
Status delete_custom_field(sqlite3* db, std::int64_t id, const std::string& category,
                           const std::string& field_key);

}  // namespace zk
