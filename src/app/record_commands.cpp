/*
 * Adapts each record command from AppState to the store function of the same name that works on a
 * raw connection. Most commands go through with_db, which takes the `db` lock through lock_db,
 * returns the lock's error if the lock is unavailable, and otherwise runs the store call while
 * holding the guard until that call returns. delete_item and add_file pass database_turns instead,
 * so the store itself takes the lock for each batch of statements. add_file also receives the
 * files folder, the password flag and a callback that fetches the data key.
 */
#include "app/record_commands.h"

#include "app/database_lock.h"

namespace zk {
namespace {

// Runs `command` on the connection under the `db` lock; the lock's error comes first.
template <class Command>
auto with_db(AppState& state, Command command) -> decltype(command(nullptr)) {
  auto db = lock_db(state);
  if (!db) return fail(db.error());
  // The guard lives until `command` returns, so all of the store call's statements run under one
  // hold of the lock.
  return command(db->get());
}

}  // namespace

Result<std::string> list_items(AppState& state, const std::string& category,
                               const std::optional<std::string>& search) {
  return with_db(state, [&](sqlite3* db) { return list_items(db, category, search); });
}

Result<Item> get_item(AppState& state, std::int64_t id) {
  return with_db(state, [&](sqlite3* db) { return get_item(db, id); });
}

Result<std::int64_t> create_item(AppState& state, const ItemInput& input) {
  return with_db(state, [&](sqlite3* db) { return create_item(db, input); });
}

Status update_item(AppState& state, std::int64_t id, const ItemInput& input) {
  return with_db(state, [&](sqlite3* db) { return update_item(db, id, input); });
}

Status delete_item(AppState& state, std::int64_t id) {
  // Passing turns instead of a held connection leaves the lock free while the item's files are
  // removed.
  return delete_item(database_turns(state), id);
}

Result<std::vector<CustomFieldDef>> list_custom_fields(AppState& state,
                                                       const std::string& category) {
  return with_db(state, [&](sqlite3* db) { return list_custom_fields(db, category); });
}

Status save_custom_field(AppState& state, const CustomFieldDef& def) {
  return with_db(state, [&](sqlite3* db) { return save_custom_field(db, def); });
}

Status delete_custom_field(AppState& state, std::int64_t id, const std::string& category,
                           const std::string& field_key) {
  return with_db(state,
                 [&](sqlite3* db) { return delete_custom_field(db, id, category, field_key); });
}

Result<ItemFile> add_file(AppState& state, std::int64_t item_id, const std::string& file_name,
                          ArrivingBytes& bytes) {
  // The data key is fetched through the callback only when the store calls it. The callback refers
  // to `state`, so `place` is used only within this call.
  const AttachmentPlace place{state.files_dir, state.password_unlocked, database_turns(state),
                              [&state] { return current_dek(state); }};
  return add_file(place, item_id, file_name, bytes);
}

Result<std::vector<ItemFile>> list_files(AppState& state, std::int64_t item_id) {
  return with_db(state, [&](sqlite3* db) { return list_files(db, item_id); });
}

Status delete_file(AppState& state, std::int64_t file_id) {
  return with_db(state, [&](sqlite3* db) { return delete_file(db, file_id); });
}

}  // namespace zk
