// Reading the item rows of a query: the fourteen columns of `items`, in Item order, in place
// or as an Item. Called by the item commands while their statement is on the row.
#pragma once

#include <sqlite3.h>

#include "common/result.h"
#include "format/item_record.h"

namespace zk {

// Reads the fourteen columns of the current row in place; errors as map_item_row's.
Result<ItemRowView> view_item_row(sqlite3_stmt* stmt);

// Reads the fourteen columns of the current row, in Item order. The error is the database
// layer's text ("Invalid column type Null at index: 3, name: subtitle", "Conversion error ...").
Result<Item> map_item_row(sqlite3_stmt* stmt);

}  // namespace zk
