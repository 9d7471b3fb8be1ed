// The one way a command reaches the database: AppState's `db` lock over the open connection.
// Commands take it first of the three locks (db, vault, dek) and hold it only around their
// statements; a body that throws while holding it poisons it (app/poison_lock.h).
#pragma once

#include <sqlite3.h>

#include <optional>
#include <utility>

#include "app/app_state.h"
#include "common/result.h"
#include "store/connection.h"
#include "store/database_turn.h"

namespace zk {

// Holds AppState's `db` lock over an open connection; the lock is released with the guard.
class DbGuard {
 public:
  explicit DbGuard(PoisonLock<std::optional<Connection>>::Guard guard) : guard_(std::move(guard)) {}
  sqlite3* get() const { return (*guard_)->get(); }
  void release() { guard_.release(); }

 private:
  PoisonLock<std::optional<Connection>>::Guard guard_;
};

// "应用未解锁" while the data is locked, or the poisoned-lock text.
Result<DbGuard> lock_db(AppState& state);

// The connection lent to a store function for one turn at a time: each turn takes the lock as
// lock_db does and releases it when the statements are done.
DatabaseTurn database_turns(AppState& state);

}  // namespace zk
