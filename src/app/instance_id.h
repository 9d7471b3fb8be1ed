// The application id under which a running copy of the program claims its data folder on the
// session bus (shell/running_copy.h). The usual data folder has the program's plain identifier,
// as the desktop knows it; any other folder (a session with its own XDG_DATA_HOME or HOME, as
// tests run) has the identifier followed by ".data_" and 16 hexadecimal digits of the SHA-256 of
// the folder's path, so a second start finds the copy on its own folder and never one on
// another.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zk {

// `data_dir` and `usual_dir` are compared as given; the caller makes them canonical.
std::string instance_application_id(const std::filesystem::path& data_dir,
                                    const std::optional<std::filesystem::path>& usual_dir);

// The id for the data folder this process would use, worked out as the setup hook does.
std::string current_instance_application_id();

}  // namespace zk
