#include "platform/entry_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zk::platform {

Status check_entry_is_own(const std::filesystem::path& path) {
  const uid_t me = ::geteuid();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  bool own = st.st_uid == me;
  // A link of the user's own may still lead to a file someone else keeps; a dangling one
  // leads nowhere yet, and what is made through it later is made by this user.
  if (own && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0) own = st.st_uid == me;
  if (own) return {};
  return fail(std::string(kOtherUsersFileText) + path.string());
}

}  // namespace zk::platform
