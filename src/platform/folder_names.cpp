#include "platform/folder_names.h"

#include <dirent.h>
#include <unistd.h>

namespace zk::platform {

std::vector<std::string> list_names(int dir_fd) {
  std::vector<std::string> names;
  // A copy of its own, since closedir closes the descriptor it was given.
  const int listing_fd = ::dup(dir_fd);
  if (listing_fd < 0) return names;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return names;
  }
  while (struct dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return names;
}

}  // namespace zk::platform
