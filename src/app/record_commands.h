// The record commands as the dispatcher runs them: each takes AppState's `db` lock
// (app/database_lock.h), then runs the store's command on the connection; the attachment
// commands that need the data key take it after the connection and never while holding it.
// Errors are the lock's ("应用未解锁", the poisoned-lock text) before any of the store's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "common/arriving_bytes.h"
#include "common/result.h"
#include "store/attachment_store.h"
#include "store/custom_fields.h"
#include "store/item_commands.h"

namespace zk {

Result<std::string> list_items(AppState& state, const std::string& category,
                               const std::optional<std::string>& search);
Result<Item> get_item(AppState& state, std::int64_t id);
Result<std::int64_t> create_item(AppState& state, const ItemInput& input);
Status update_item(AppState& state, std::int64_t id, const ItemInput& input);
// The lock is held for the rows only, not while the item's files are removed.
Status delete_item(AppState& state, std::int64_t id);

Result<std::vector<CustomFieldDef>> list_custom_fields(AppState& state,
                                                       const std::string& category);
Status save_custom_field(AppState& state, const CustomFieldDef& def);
Status delete_custom_field(AppState& state, std::int64_t id, const std::string& category,
                           const std::string& field_key);

// The lock is held for the item's category and for the new row, neither while the data key is
// taken nor while the file is sealed and written.
Result<ItemFile> add_file(AppState& state, std::int64_t item_id, const std::string& file_name,
                          ArrivingBytes& bytes);
Result<std::vector<ItemFile>> list_files(AppState& state, std::int64_t item_id);
Status delete_file(AppState& state, std::int64_t file_id);

}  // namespace zk
