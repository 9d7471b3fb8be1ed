#include "format/item_record.h"

#include <array>
#include <charconv>
#include <cstring>
#include <tuple>
#include <utility>

#include "format/json_describe.h"

namespace zk {
namespace {

// Every field but custom_data must be present when an input is decoded.
constexpr std::size_t kRequiredItemInputFields = item_text("custom_data");
static_assert(std::tuple_size_v<decltype(item_text_fields(std::declval<Item&>()))> ==
              kItemTextNames.size());
static_assert(std::tuple_size_v<decltype(item_input_fields(std::declval<ItemInput&>()))> ==
              kItemInputFields);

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

namespace {

// Calls `member(key, text)` for each text of the row in JSON order.
template <class Member>
void for_each_member(const ItemRowView& item, Member&& member) {
  for (std::size_t i = 0; i < kItemTextNames.size(); ++i) member(kItemTextNames[i], item.texts[i]);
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
  ItemRowView row{.id = item.id};
  std::size_t i = 0;
  for (const std::string* text : item_text_fields(item)) row.texts[i++] = *text;
  serialize_item(row, out);
}

Result<ItemInput> deserialize_item_input(const nlohmann::json& value) {
  ItemInput input;
  auto slots = item_input_fields(input);

  if (value.is_object()) {
    // The object's members come sorted by key, so the first bad member in byte order is the one
    // reported; keys that name no field are skipped.
    std::array<bool, kItemInputFields> present{};
    for (const auto& [key, member] : value.items()) {
      for (std::size_t f = 0; f < kItemInputFields; ++f) {
        if (key != kItemTextNames[f]) continue;
        auto text = read_string_value(member);
        if (!text) return fail(text.error());
        *slots[f] = std::move(*text);
        present[f] = true;
        break;
      }
    }
    for (std::size_t f = 0; f < kRequiredItemInputFields; ++f) {
      if (!present[f]) return fail(missing_field_text(kItemTextNames[f]));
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
