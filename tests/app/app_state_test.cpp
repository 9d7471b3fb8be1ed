/*
 * Tests AppState's three locks (vault, db, dek). current_dek copies the unlocked key out under the
 * dek lock. A holder that throws while holding a lock poisons only that lock, and the lock stays
 * poisoned.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/os_random.h"

namespace zk {
namespace {

AppState make_state() { return AppState("/data", "/data/files", VaultRecord{}); }

TEST(AppState, CurrentDekCopiesTheUnlockedKey) {
  AppState state = make_state();
  EXPECT_EQ(current_dek(state).error(), "应用未解锁");
  SecretBytes key(random_bytes(32));
  **state.dek.lock() = key;
  EXPECT_EQ(current_dek(state).value(), key);
  EXPECT_EQ(current_dek(state).value(), key);
  EXPECT_TRUE(state.dek.lock());  // released again after each copy
}

TEST(AppState, AHolderThatFailsPoisonsOnlyItsLockForGood) {
  AppState state = make_state();
  try {
    auto held = state.vault.lock();
    ASSERT_TRUE(held);
    throw std::runtime_error("failed while holding vault");
  } catch (const std::runtime_error&) {
  }
  // Two rounds show that the poison remains after it has been reported once.
  for (int i = 0; i < 2; ++i) {
    auto again = map_lock_error(state.vault);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  }
  EXPECT_TRUE(map_lock_error(state.db));
  EXPECT_TRUE(map_lock_error(state.dek));
  // The vault's poison does not reach current_dek, which goes through the dek lock only. With no
  // key set, it still gives the locked-state error.
  EXPECT_EQ(current_dek(state).error(), "应用未解锁");
}

TEST(AppState, PoisonedDekLockReachesCurrentDek) {
  AppState state = make_state();
  try {
    auto held = state.dek.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(current_dek(state).error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace zk
