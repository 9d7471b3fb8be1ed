// Whether a name in a folder of the program's is the user's own: the entry itself (a link is
// looked at, not followed) and, for a link, what it leads to. Another user who could once write
// into the folder may have planted either, and whatever is read or written through such a name
// is theirs to empty or change later.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace zk::platform {

inline constexpr std::string_view kOtherUsersFileText = "拒绝使用其他用户的文件: ";

// Fine when `path` does not exist, or when it and (for a link) its target belong to this
// process's user; "拒绝使用其他用户的文件: {path}" otherwise. Reads nothing inside.
Status check_entry_is_own(const std::filesystem::path& path);

}  // namespace zk::platform
