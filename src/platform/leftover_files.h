// Files a crash can leave behind, and the notes that let a later run remove exactly those.
//
// Before the program creates a file that a crash could strand (the temporary of a key file or of
// the user key, the temporary beside a recovery file the user chose, the encrypted copy of a
// legacy import, an attachment whose row is not written yet), it picks a fresh random name and
// records it in a note, made durable, in a folder of its own. Once the file is renamed into place,
// or removed, the note goes. A later run acts on a note only when the note is the user's own
// single-link regular file of the exact form written here; it removes the file named only when
// that is still the user's own single-link regular file. Nothing is ever removed because its name
// looks like one of the program's.
//
// On disk a note is `.pending-` and 16 lower-case hexadecimal digits, in the folder it was
// recorded in, holding three lines:
//   zandell-leftover 1
//   secret | database
//   <the file: a bare name in the note's folder, or an absolute path>
// It is written whole before it gets its name, so a crash never leaves half a name to act on.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/private_files.h"

namespace zk::platform {

enum class LeftoverKind {
  kSecret,    // may hold key material or plaintext: overwritten with zeros, then unlinked
  kDatabase,  // an encrypted database copy: unlinked, with SQLite's companions of it
};

// `prefix` followed by 16 random lower-case hexadecimal digits.
std::string random_name(std::string_view prefix);
// Whether `name` is something followed by the 16 digits random_name adds.
bool has_random_suffix(std::string_view name);

// The record of one file being made; it goes when this goes (or on clear()), which the owner
// lets happen once the file is renamed into place, removed, or referred to by its row.
class LeftoverNote {
 public:
  // Writes a durable note in `notes_dir` naming `file`: a bare name means the file of that name
  // in `notes_dir`, any other name must be absolute.
  static std::expected<LeftoverNote, FileError> record(const std::filesystem::path& notes_dir,
                                                       const std::filesystem::path& file,
                                                       LeftoverKind kind);
  LeftoverNote(LeftoverNote&& other) noexcept;
  LeftoverNote& operator=(LeftoverNote&& other) noexcept;
  ~LeftoverNote();

  void clear();

 private:
  explicit LeftoverNote(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// A new file with mode 0600 under `prefix` + random digits in `folder`, created exclusively
// (never through an existing name or link) once a note in `notes_dir` names it.
struct NotedFile {
  LeftoverNote note;
  std::filesystem::path path;
  int fd;  // the caller's to close
};
std::expected<NotedFile, FileError> create_noted_file(const std::filesystem::path& notes_dir,
                                                      const std::filesystem::path& folder,
                                                      std::string_view prefix, LeftoverKind kind);

// What a reader of notes decides about the file a well-formed note of its own names.
enum class NoteVerdict {
  kRemoveFile,  // the file is a leftover: it goes (after the checks above), then the note
  kKeepFile,    // the file is not to be touched; the note has done its work and goes
  kLater,       // the write may still be going on: the note stays
};
struct NoteRead {
  LeftoverKind kind;
  std::string_view file;         // as recorded: a bare name or an absolute path
  const struct stat& note_stat;  // the note's own status
};

// Reads each note in the open folder `notes_dir_fd` and does what `decide` says. A note that is
// not the user's own single-link regular file of the form above (another user's, a link, a FIFO,
// one cut short or of an older form) is left as it is and acts on nothing.
void settle_leftover_notes(int notes_dir_fd,
                           const std::function<NoteVerdict(const NoteRead&)>& decide);
void settle_leftover_notes(const std::filesystem::path& notes_dir,
                           const std::function<NoteVerdict(const NoteRead&)>& decide);

// Overwrites a regular file of the current user with zeros (only while this is its one name, so
// a hard link elsewhere keeps its bytes) and unlinks it. Symbolic links, other kinds of files
// and other users' files are left alone. Never fails.
void shred_file(const std::filesystem::path& path);

// Unlinks `path` when it is the user's own single-link regular file (a link is not followed, a
// FIFO does not hold it up); anything else stays. For a note of an older form, which acts on
// nothing. Never fails.
void remove_own_file(const std::filesystem::path& path);

}  // namespace zk::platform
