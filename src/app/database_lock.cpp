/*
 * Gives commands the open connection under the `db` lock, failing before unlock; database_turns
 * returns a callable that takes and drops that lock around each batch of statements.
 */
#include "app/database_lock.h"

namespace zk {

Result<DbGuard> lock_db(AppState& state) {
  auto guard = map_lock_error(state.db);
  if (!guard) return fail(guard.error());
  if (!(**guard).has_value()) return fail(kNotUnlockedText);
  return DbGuard(std::move(*guard));
}

DatabaseTurn database_turns(AppState& state) {
  return [&state](const DatabaseStatements& statements) -> Status {
    auto db = lock_db(state);
    if (!db) return fail(db.error());
    return statements(db->get());
  };
}

}  // namespace zk
