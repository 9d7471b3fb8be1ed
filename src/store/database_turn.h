// How a store function that needs the connection only around some of its statements reaches
// it, with no knowledge of who holds it. The caller lends the connection one turn at a time: a
// turn takes the connection's lock, runs `statements` on it, releases the lock and passes on
// what they returned. When the lock cannot be had the statements do not run, and the lock's
// text is the turn's error; an exception from the statements unwinds through the lock.
#pragma once

#include <sqlite3.h>

#include <functional>

#include "common/result.h"

namespace zk {

using DatabaseStatements = std::function<Status(sqlite3* db)>;
using DatabaseTurn = std::function<Status(const DatabaseStatements& statements)>;

}  // namespace zk
