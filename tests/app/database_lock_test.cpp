/*
 * Checks lock_db against an AppState built on a temporary home: it refuses while no connection is
 * stored and leaves the mutex free. It hands out the stored connection once one is in place. Once
 * a holder has thrown while holding it, it reports the lock as poisoned.
 */
#include "app/database_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "store/database.h"
#include "store/store_test_files.h"
#include "support/temp_home.h"

namespace zk::test {
namespace {

class LockDbTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_); }

  TempHome home_;
  std::filesystem::path dir_ = home_.app_data_dir();
  SecretBytes key_ = fresh_key();
  // Built during member initialisation, before SetUp creates dir_; home_ is declared first, so
  // dir_ and state_ can use it.
  AppState state_{dir_, dir_ / "files", VaultRecord{}};
};

TEST_F(LockDbTest, RefusesWhileLockedAndFreesTheLock) {
  auto first = lock_db(state_);
  ASSERT_FALSE(first);
  // No connection has been stored yet, so lock_db answers with the locked-state text instead of a
  // guard.
  EXPECT_EQ(first.error(), "应用未解锁");
  // The lock must be free again: another thread can take it.
  bool taken = false;
  // Taking the lock from a second thread shows that the failed lock_db did not leave the mutex
  // held.
  std::thread([&] { taken = state_.db.lock().has_value(); }).join();
  EXPECT_TRUE(taken);
}

TEST_F(LockDbTest, GivesTheStoredConnectionUntilPoisoned) {
  {
    auto db = open_encrypted_database(dir_, key_);
    ASSERT_TRUE(db);
    auto slot = state_.db.lock();
    ASSERT_TRUE(slot);
    **slot = std::move(*db);
  }
  {
    auto guard = lock_db(state_);
    ASSERT_TRUE(guard) << guard.error();
    // A freshly opened encrypted database has an empty items table, so the count is 0; the value
    // -1 stands only for a failed query.
    EXPECT_EQ(count_of(guard->get(), "SELECT count(*) FROM items").value_or(-1), 0);
  }
  try {
    auto guard = lock_db(state_);
    ASSERT_TRUE(guard);
    // Throwing while the guard is alive is what marks the lock as poisoned; the guard is destroyed
    // during unwinding.
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  auto after = lock_db(state_);
  // After the throw, every later lock_db call fails with the poisoned text, not just the next one.
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace zk::test
