#include "vault/start_cleanup.h"

#include "platform/leftover_files.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Earlier versions kept one note of this fixed name holding only the target of a recovery save,
// and removed whatever looked like a temporary of that target. What it names is never acted on:
// the note itself goes when it is the user's own file.
constexpr const char* kOlderRecoveryNoteName = ".recovery-save.pending";

void drop_older_recovery_note(const fs::path& data_dir) {
  platform::remove_own_file(data_dir / kOlderRecoveryNoteName);
}

}  // namespace

void remove_crash_leftovers(const fs::path& data_dir, const fs::path& config_dir) {
  drop_older_recovery_note(data_dir);
  const auto ours = [](const platform::NoteRead& note) {
    // Every temporary the program notes has a random name of its own; a note naming anything
    // else was not written by it.
    return platform::has_random_suffix(fs::path(note.file).filename().native())
               ? platform::NoteVerdict::kRemoveFile
               : platform::NoteVerdict::kKeepFile;
  };
  platform::settle_leftover_notes(data_dir, ours);
  if (config_dir.is_absolute()) platform::settle_leftover_notes(config_dir, ours);
}

}  // namespace zk
