// The application's identity and package information: constants, never read from disk.
#pragma once

#include <string_view>

#include "config/version.h"

namespace zk::config {

inline constexpr std::string_view kProductName = "Kestrova Zandell";
inline constexpr std::string_view kVersion = ZK_PROJECT_VERSION;
inline constexpr std::string_view kIdentifier = "com.kestrova.zandell";
inline constexpr std::string_view kAuthors = "zandell";
inline constexpr std::string_view kDescription = "Kestrova Zandell - 轻量个人资料管理软件";
inline constexpr std::string_view kPackageName = "kestrova-zandell";
inline constexpr std::string_view kCompanyName = "kestrova";

}  // namespace zk::config
