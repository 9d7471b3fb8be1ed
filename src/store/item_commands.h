// The five item commands behind the front end's lists and forms, on the connection their caller
// holds (app/record_commands.h takes the lock). Each runs synchronously on the command worker
// thread, one command at a time, and returns the exact texts the front end shows: SQLite's own, the
// row readers', "Query returned no rows" and "未找到该条目".
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "format/item_record.h"
#include "store/database_turn.h"

namespace zk {

inline constexpr const char* kItemNotFoundText = "未找到该条目";

// The items of `category`, newest change first, as the command replies with them: the JSON array
// of the items (each as serialize_item writes it), written row by row. A present `search`
// (trimmed of Unicode white space) filters with LIKE '%search%' over the text fields and
// custom_data.
Result<std::string> list_items(sqlite3* db, const std::string& category,
                               const std::optional<std::string>& search);

// One item by id; "Query returned no rows" when there is none.
Result<Item> get_item(sqlite3* db, std::int64_t id);

// Inserts the item with created_at = updated_at = now; returns the new row id.
Result<std::int64_t> create_item(sqlite3* db, const ItemInput& input);

// Replaces every column but created_at and sets updated_at = now; "未找到该条目" when no row.
Status update_item(sqlite3* db, std::int64_t id, const ItemInput& input);

// Removes the item's attachment rows and the item in one turn of the connection, then, outside
// it, the item's stored files. An unknown id is no error.
Status delete_item(const DatabaseTurn& database, std::int64_t id);

}  // namespace zk
