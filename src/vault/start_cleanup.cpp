#include "vault/start_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>

#include "platform/leftover_files.h"
#include "vault/key_file.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUserKeyFileName = "user.key";

// The temporary-name prefix that the atomic writes give a file (see write_file_atomically).
std::string temporary_prefix(std::string_view file_name) {
  return "." + std::string(file_name) + ".";
}

}  // namespace

void remove_crash_leftovers(const fs::path& data_dir, const fs::path& config_dir) {
  platform::remove_leftover_temporaries(data_dir, temporary_prefix(kKeyFileName));
  if (config_dir.is_absolute()) {
    platform::remove_leftover_temporaries(config_dir, temporary_prefix(kUserKeyFileName));
  }
  platform::remove_files_starting_with(data_dir, kImportCopyPrefix);
  platform::remove_pending_temporaries(data_dir / kRecoverySaveNoteName);
}

}  // namespace zk
