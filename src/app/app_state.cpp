/*
 * Copies the unlocked data key out under the `dek` lock, which is released on return.
 */
#include "app/app_state.h"

namespace zk {

Result<SecretBytes> current_dek(AppState& state) {
  auto guard = map_lock_error(state.dek);
  if (!guard) return fail(guard.error());
  const std::optional<SecretBytes>& held = **guard;
  if (!held) return fail(kNotUnlockedText);
  return *held;
}

}  // namespace zk
