// The two records through which items travel between the database and the front end: `Item`,
// one row of `items` exactly as stored, and `ItemInput`, the eleven texts the front end sends to
// create or change one. Neither is checked for content. Plain values, no shared state.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_string.h"
#include "common/result.h"

namespace zk {

// Fields in the order of the item queries' columns and of the JSON keys.
struct Item {
  std::int64_t id = 0;
  std::string category;
  std::string title;
  std::string subtitle;
  std::string issuer;
  std::string level;
  std::string holder;
  std::string participants;
  std::string period_start;
  std::string period_end;
  std::string description;
  std::string custom_data;  // the stored JSON text, never parsed here; "{}" when not text
  std::string created_at;
  std::string updated_at;
};

// The first ten fields are required when decoding; a missing custom_data is the empty text.
struct ItemInput {
  std::string category;
  std::string title;
  std::string subtitle;
  std::string issuer;
  std::string level;
  std::string holder;
  std::string participants;
  std::string period_start;
  std::string period_end;
  std::string description;
  std::string custom_data;
};

// One row as the statement holds it: the texts view the current row, in Item order after the
// id, so they last until the statement steps.
struct ItemRowView {
  std::int64_t id = 0;
  std::array<std::string_view, 13> texts;
  bool checked_utf8 = false;  // the texts were checked on reading: valid UTF-8
  // With checked_utf8, bit i is set when texts[i] holds a byte a JSON string escapes.
  std::uint16_t json_escapes = 0;
};

// Reads the fourteen columns of the current row in place; errors as map_item_row's.
Result<ItemRowView> view_item_row(sqlite3_stmt* stmt);

// Reads the fourteen columns of the current row, in Item order. The error is the database
// layer's text ("Invalid column type Null at index: 3, name: subtitle", "Conversion error ...").
Result<Item> map_item_row(sqlite3_stmt* stmt);

// Appends the item as one compact JSON object, keys in field order ("id" first).
void serialize_item(const Item& item, std::string& out);
void serialize_item(const ItemRowView& item, std::string& out);

// Decodes the value of the argument "input": an object (unknown keys skipped) or an array of
// ten or eleven strings. Errors are the JSON reader's texts ("missing field `category`",
// "invalid type: integer `5`, expected a string", "invalid length 9, expected struct ItemInput
// with 11 elements", ...).
Result<ItemInput> deserialize_item_input(const nlohmann::json& value);

// The record readers' texts, shared by every record decoded from a command's arguments:
// "missing field `<field>`" and "invalid length <n>, expected <expected>".
std::string missing_field_text(std::string_view field);
std::string invalid_length_text(std::size_t length, std::string_view expected);

}  // namespace zk
