// Where the program keeps its files, after the XDG base-directory rules, each joined with the
// application identifier. Reads the environment on every call, so tests can point it elsewhere.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"

namespace zk::platform {

// $XDG_DATA_HOME (or ~/.local/share) / com.kestrova.zandell. Fails when neither the variable
// nor a home folder can be found.
Result<std::filesystem::path> app_data_dir();

// The data folder of a session with neither XDG_DATA_HOME nor HOME changed: under the account's
// home folder from the password database.
std::optional<std::filesystem::path> account_app_data_dir();

// $XDG_CONFIG_HOME (or ~/.config) / com.kestrova.zandell.
std::filesystem::path user_config_dir();

// $XDG_STATE_HOME (or ~/.local/state) / com.kestrova.zandell.
std::filesystem::path state_dir();

// $XDG_CACHE_HOME (or ~/.cache) / com.kestrova.zandell.
std::filesystem::path cache_dir();

// A folder only the current user can read, for short-lived plaintext: $XDG_RUNTIME_DIR when set,
// else the 0700 folder "com.kestrova.zandell-<uid>" under the temporary folder, created when
// missing. When that name is taken by a folder that is not ours and private (another user's, one
// open to others, a link), it is left alone and a 0700 folder of ours under a fresh random name
// beside it is used instead, its path recorded under state_dir() so that every later call finds
// the same one.
Result<std::filesystem::path> private_temp_dir();

}  // namespace zk::platform
