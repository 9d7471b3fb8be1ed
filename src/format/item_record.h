// The two records through which items travel between the database and the front end: `Item`,
// one row of `items` exactly as stored, and `ItemInput`, the eleven texts the front end sends to
// create or change one. Neither is checked for content. Plain values, no shared state. Their
// JSON forms are written and read here; rows are read from the database by store/item_row.h.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "format/json_string.h"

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

// The texts of an item after its id, in Item order, which is the order of the item queries'
// columns (text i is column i + 1) and of the JSON keys. The first eleven are ItemInput's fields,
// in its order.
inline constexpr std::array<std::string_view, 13> kItemTextNames = {
    "category",    "title",        "subtitle",     "issuer",     "level",
    "holder",      "participants", "period_start", "period_end", "description",
    "custom_data", "created_at",   "updated_at"};

// The place of a text in kItemTextNames; naming no text does not compile.
consteval std::size_t item_text(std::string_view name) {
  for (std::size_t i = 0; i < kItemTextNames.size(); ++i) {
    if (kItemTextNames[i] == name) return i;
  }
  throw "no such item text";
}
inline constexpr std::size_t kItemInputFields = item_text("created_at");

// ItemInput's fields in kItemTextNames order, as pointers to `input`'s strings (const ones for
// a const input).
template <class Input>
auto item_input_fields(Input& input) {
  return std::array{&input.category,   &input.title,       &input.subtitle,     &input.issuer,
                    &input.level,      &input.holder,      &input.participants, &input.period_start,
                    &input.period_end, &input.description, &input.custom_data};
}

// Item's texts in kItemTextNames order, as pointers to `item`'s strings (const ones for a const
// item).
template <class ItemRecord>
auto item_text_fields(ItemRecord& item) {
  return std::array{&item.category,   &item.title,       &item.subtitle,     &item.issuer,
                    &item.level,      &item.holder,      &item.participants, &item.period_start,
                    &item.period_end, &item.description, &item.custom_data,  &item.created_at,
                    &item.updated_at};
}

// One row as a statement holds it (store/item_row.h reads it): the texts view the current row,
// so they last until the statement steps.
struct ItemRowView {
  std::int64_t id = 0;
  std::array<std::string_view, kItemTextNames.size()> texts;
  bool checked_utf8 = false;  // the texts were checked on reading: valid UTF-8
  // With checked_utf8, bit i is set when texts[i] holds a byte a JSON string escapes.
  std::uint16_t json_escapes = 0;
};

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
