// The names in a folder the caller holds open. Read whole before anything is done with them:
// removing entries while readdir walks the folder may skip others.
#pragma once

#include <string>
#include <vector>

namespace zk::platform {

// Every name in the open folder `dir_fd` ("." and ".." included); an empty list when it cannot
// be read. `dir_fd` stays open and its position is not moved.
std::vector<std::string> list_names(int dir_fd);

}  // namespace zk::platform
