// Giving an attachment's content back to the front end: as a data URL for previews, or handed
// to the desktop's default application. A sealed attachment is decrypted in memory; for opening,
// into a private plaintext copy (see platform/temp_copies.h). The `db` lock is held only for the
// row query, never while a file is read or the data key is taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "common/growing_text.h"
#include "common/result.h"
#include "platform/file_opener.h"

namespace zk {

// "data:" + mime_type + ";base64," + padded standard Base64 of the plaintext.
Result<std::string> read_file_base64(AppState& state, std::int64_t file_id);

// The same URL written into `out` as it is made, as it stands or as the JSON string of it (the
// command's reply), so a reader can send the start while the rest is being encoded. On an
// error nothing has been written.
enum class DataUrlForm { text, json_string };
Status write_data_url(AppState& state, std::int64_t file_id, DataUrlForm form, GrowingText& out);

// Opens a plain attachment in place, a sealed one through a fresh plaintext copy; returns once
// the file has been handed over, without waiting for the application.
Status open_file(AppState& state, platform::FileOpener& opener, std::int64_t file_id);

// Hands one file to the default application; the error is the system's text.
Status open_with_default_app(platform::FileOpener& opener, const std::filesystem::path& path);

}  // namespace zk
