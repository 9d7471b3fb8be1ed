/*
 * Reads the current row of an item query: view_item_row views the id and thirteen texts in place,
 * which last only until the statement steps, and marks which texts hold bytes a JSON string
 * escapes; map_item_row copies those views into an Item that outlives the row.
 */
#include "store/item_row.h"

#include "store/sql_statement.h"

namespace zk {
namespace {

constexpr std::size_t kCustomDataText = item_text("custom_data");

}  // namespace

Result<ItemRowView> view_item_row(sqlite3_stmt* stmt) {
  ItemRowView row;
  auto id = column_int64(stmt, 0);
  if (!id) return fail(id.error());
  row.id = *id;
  for (std::size_t i = 0; i < row.texts.size(); ++i) {
    bool escapes = false;
    auto text = column_text_view(stmt, static_cast<int>(i) + 1, escapes);
    if (i == kCustomDataText && !text) {
      // custom_data that is not text reads as the empty object.
      row.texts[i] = "{}";
      continue;
    }
    if (!text) return fail(text.error());
    row.texts[i] = *text;
    // Bit i matches texts[i], so serialize_item can size each escaped text before writing it.
    row.json_escapes |= static_cast<std::uint16_t>(escapes ? 1U << i : 0U);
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
  for (std::string* slot : item_text_fields(item)) *slot = std::string(row->texts[i++]);
  return item;
}

}  // namespace zk
