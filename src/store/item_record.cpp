#include "store/item_record.h"

#include <array>
#include <charconv>
#include <cstring>

#include "common/json_describe.h"
#include "store/sql_statement.h"

namespace zk {
namespace {

constexpr std::size_t kItemInputFields = 11;
constexpr std::size_t kRequiredItemInputFields = 10;

// Field names of ItemInput in field order, as they appear in JSON and in messages.
constexpr std::array<std::string_view, kItemInputFields> kItemInputNames = {
    "category",     "title",        "subtitle",   "issuer",      "level",      "holder",
    "participants", "period_start", "period_end", "description", "custom_data"};

std::array<std::string*, kItemInputFields> item_input_slots(ItemInput& input) {
  return {&input.category,   &input.title,       &input.subtitle,     &input.issuer,
          &input.level,      &input.holder,      &input.participants, &input.period_start,
          &input.period_end, &input.description, &input.custom_data};
}

std::array<std::string*, 10> item_text_slots(Item& item) {
  return {&item.category,   &item.title,      &item.subtitle,     &item.issuer,
          &item.level,      &item.holder,     &item.participants, &item.period_start,
          &item.period_end, &item.description};
}

}  // namespace

std::string missing_field_text(std::string_view field) {
  std::string text = "missing field `";
  text += field;
  text += '`';
  return text;
}

std::string invalid_length_text(std::size_t length, std::string_view expected) {
  std::string text = "invalid length ";
  text += std::to_string(length);
  text += ", expected ";
  text += expected;
  return text;
}

namespace {

Result<std::string> read_string_value(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
  return value.get_ref<const std::string&>();
}

}  // namespace

Result<ItemRowView> view_item_row(sqlite3_stmt* stmt) {
  ItemRowView row;
  auto id = column_int64(stmt, 0);
  if (!id) return fail(id.error());
  row.id = *id;
  for (int index = 1; index <= 13; ++index) {
    bool escapes = false;
    auto text = column_text_view(stmt, index, escapes);
    if (index == 11 && !text) {
      // custom_data that is not text reads as the empty object.
      row.texts[10] = "{}";
      continue;
    }
    if (!text) return fail(text.error());
    row.texts[static_cast<std::size_t>(index - 1)] = *text;
    row.json_escapes |= static_cast<std::uint16_t>(escapes ? 1U << (index - 1) : 0U);
  }
  row.checked_utf8 = true;
  return row;
}

Result<Item> map_item_row(sqlite3_stmt* stmt) {
  auto row = view_item_row(stmt);
  if (!row) return fail(row.error());
  Item item;
  item.id = row->id;
  std::size_t i = 0;
  for (std::string* slot : item_text_slots(item)) *slot = std::string(row->texts[i++]);
  item.custom_data = std::string(row->texts[10]);
  item.created_at = std::string(row->texts[11]);
  item.updated_at = std::string(row->texts[12]);
  return item;
}

namespace {

// Calls `member(key, text)` for each text of the row in JSON order: the eleven input fields,
// then the two times.
template <class Member>
void for_each_member(const ItemRowView& item, Member&& member) {
  for (std::size_t i = 0; i < kItemInputNames.size(); ++i)
    member(kItemInputNames[i], item.texts[i]);
  member("created_at", item.texts[11]);
  member("updated_at", item.texts[12]);
}

}  // namespace

void serialize_item(const ItemRowView& item, std::string& out) {
  char digits[24];
  const auto id_end = std::to_chars(digits, digits + sizeof digits, item.id).ptr;
  const std::string_view id(digits, static_cast<std::size_t>(id_end - digits));
  if (!item.checked_utf8) {
    out += "{\"id\":";
    out += id;
    for_each_member(item, [&](std::string_view key, std::string_view text) {
      // The keys are the field names above: plain ASCII with nothing to escape.
      out += ",\"";
      out += key;
      out += "\":";
      append_json_string(out, text);
    });
    out += '}';
    return;
  }
  // Texts checked on reading: the object's length is known before it is written, so it is
  // written in one piece (a long list is thousands of these).
  std::size_t size = std::string_view("{\"id\":}").size() + id.size();
  std::array<std::size_t, std::tuple_size_v<decltype(item.texts)>> text_sizes;
  std::size_t next = 0;
  for_each_member(item, [&](std::string_view key, std::string_view text) {
    // Most texts hold nothing to escape, which the check on reading has said already.
    const bool escapes = (item.json_escapes >> next & 1U) != 0;
    text_sizes[next] = escapes ? valid_json_string_size(text) : text.size() + 2;
    size += key.size() + 4 + text_sizes[next++];  // ,"key":
  });
  const std::size_t from = out.size();
  // GCC 12's resize_and_overwrite may hand the callback the grown capacity instead of the size
  // asked for, so the size is given back as it was asked.
  out.resize_and_overwrite(from + size, [&](char* data, std::size_t) {
    char* at = data + from;
    auto put = [&](std::string_view piece) {
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    };
    put("{\"id\":");
    put(id);
    next = 0;
    for_each_member(item, [&](std::string_view key, std::string_view text) {
      put(",\"");
      put(key);
      put("\":");
      at = write_valid_json_string(at, text, text_sizes[next++]);
    });
    put("}");
    return from + size;
  });
}

void serialize_item(const Item& item, std::string& out) {
  serialize_item(
      ItemRowView{item.id,
                  {item.category, item.title, item.subtitle, item.issuer, item.level, item.holder,
                   item.participants, item.period_start, item.period_end, item.description,
                   item.custom_data, item.created_at, item.updated_at}},
      out);
}

Result<ItemInput> deserialize_item_input(const nlohmann::json& value) {
  ItemInput input;
  auto slots = item_input_slots(input);

  if (value.is_object()) {
    // The object's members come sorted by key, so the first bad member in byte order is the one
    // reported; keys that name no field are skipped.
    std::array<bool, kItemInputFields> present{};
    for (const auto& [key, member] : value.items()) {
      for (std::size_t f = 0; f < kItemInputFields; ++f) {
        if (key != kItemInputNames[f]) continue;
        auto text = read_string_value(member);
        if (!text) return fail(text.error());
        *slots[f] = std::move(*text);
        present[f] = true;
        break;
      }
    }
    for (std::size_t f = 0; f < kRequiredItemInputFields; ++f) {
      if (!present[f]) return fail(missing_field_text(kItemInputNames[f]));
    }
    return input;
  }

  if (value.is_array()) {
    const std::size_t length = value.size();
    for (std::size_t f = 0; f < kItemInputFields && f < length; ++f) {
      auto text = read_string_value(value[f]);
      if (!text) return fail(text.error());
      *slots[f] = std::move(*text);
    }
    if (length < kRequiredItemInputFields) {
      return fail(invalid_length_text(length, "struct ItemInput with 11 elements"));
    }
    if (length > kItemInputFields) {
      return fail(invalid_length_text(length, "fewer elements in array"));
    }
    return input;
  }

  return fail(invalid_type_text(value, "struct ItemInput"));
}

}  // namespace zk
