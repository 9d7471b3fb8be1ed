// Plaintext copies of sealed attachments, made so that another application can open them. They
// are secrets: each lives only in the user's private temporary folder (private_temp_dir()), is
// created exclusively with mode 0600 under the name "kz_" + 32 hex digits + "." + extension, and
// is swept away by remove_stale_temp_copies once its application has had time to read it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace zk::platform {

inline constexpr std::string_view kTempCopyPrefix = "kz_";

// The copy's extension for an attachment name: what follows the last period of the name's last
// path component ('/' or '\'), or "bin" when there is no period, the only period leads the
// name, or the component is "." or "..".
std::string temp_copy_extension(std::string_view file_name);

// Writes `plaintext` to private_temp_dir() / ("kz_" + unique_hex + "." + extension), created
// exclusively with mode 0600; `unique_hex` is a fresh UUID's 32 hex digits. Leaves no partial
// file behind on failure; the error is the file system's text.
Result<std::filesystem::path> write_temp_copy(std::string_view unique_hex,
                                              std::string_view extension, ByteView plaintext);

// Removes every copy in private_temp_dir() last written more than `age` ago. Younger copies may
// still be being read by their application and stay for the next sweep. Never fails.
void remove_stale_temp_copies(std::chrono::seconds age);

}  // namespace zk::platform
