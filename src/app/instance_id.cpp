#include "app/instance_id.h"

#include "common/bytes.h"
#include "common/hex.h"
#include "config/identity.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "vault/recovery.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFolderDigestBytes = 8;

// A link in the path leads to the same folder as the path it stands for.
fs::path canonical_folder(const fs::path& path) { return platform::resolved_path(path); }

}  // namespace

std::string instance_application_id(const fs::path& data_dir,
                                    const std::optional<fs::path>& usual_dir) {
  std::string id(config::kIdentifier);
  if (usual_dir && data_dir == *usual_dir) return id;
  const Bytes digest = sha256(as_bytes(data_dir.native()));
  id += ".data_";
  id += to_hex(ByteView(digest).first(kFolderDigestBytes));
  return id;
}

std::string current_instance_application_id() {
  auto data_dir = platform::app_data_dir();
  // Without a data folder the setup hook stops the start anyway.
  if (!data_dir) return std::string(config::kIdentifier);
  auto usual = platform::account_app_data_dir();
  if (usual) usual = canonical_folder(*usual);
  return instance_application_id(canonical_folder(*data_dir), usual);
}

}  // namespace zk
