// The key file as held in memory: how the one data key is wrapped, and where the file lives.
// A plain value; the shared copy sits under AppState's `vault` lock.
#pragma once

#include <filesystem>
#include <optional>

#include "common/bytes.h"

namespace zk {

struct VaultRecord {
  std::filesystem::path key_path;
  Bytes wrapped_dek;
  std::optional<Bytes> salt;
  std::optional<Bytes> recovery_hash;
  bool has_password = false;
};

}  // namespace zk
