// Temporary files a crash can leave behind. The program writes every file that must never be
// seen half-written (the key file, the user key, a saved recovery file, the encrypted copy of a
// legacy import) under a temporary name beside its target and renames it into place; a crash in
// between leaves the temporary name for good, holding key material. The start-up removes them:
// each regular file of ours is overwritten with zeros, then unlinked.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace zk::platform {

// Overwrites a regular file of the current user with zeros (only while this is its one name, so
// a hard link elsewhere, such as the target it was linked to, keeps its bytes) and unlinks it.
// Symbolic links, other kinds of files and other users' files are left alone. Never fails.
void shred_file(const std::filesystem::path& path);
// The same for `name` inside the open folder `dir_fd`.
void shred_file_at(int dir_fd, const char* name);

// Shreds every file in `dir` named `prefix` followed by exactly six letters or digits, the
// names mkstemp() makes from "<prefix>XXXXXX".
void remove_leftover_temporaries(const std::filesystem::path& dir, std::string_view prefix);

// Shreds every file in `dir` whose name starts with `prefix` (names made from a random suffix
// of our own).
void remove_files_starting_with(const std::filesystem::path& dir, std::string_view prefix);

// A note, kept in `note` (a file of ours), that a temporary file is being written beside
// `target` in some folder the start-up would not otherwise look at. `target`'s temporaries are
// named `target`'s name + "." + mkstemp's six characters.
Status note_pending_temporary(const std::filesystem::path& note,
                              const std::filesystem::path& target);
// The write finished (or failed and cleaned up): the note goes.
void clear_pending_temporary(const std::filesystem::path& note);
// At start: shreds the temporaries the note names, then removes the note.
void remove_pending_temporaries(const std::filesystem::path& note);

}  // namespace zk::platform
