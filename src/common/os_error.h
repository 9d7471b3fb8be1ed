// The system's text for a failed call, as every error this program reports from the operating
// system reads: the errno description followed by " (os error N)", so the same failure reads
// the same from the key file, an attachment or a recovery file.
#pragma once

#include <string>

namespace zk {

// "No such file or directory (os error 2)" for ENOENT. Safe from any thread.
std::string os_error_text(int code);

}  // namespace zk
