/*
 * Reproduces half-finished writes: leave_note records a leftover note in a forked child that exits
 * without clearing it, then finds the note by comparing the folder's entries before and after.
 * limit_file_size caps another process's file size and turns off its core dumps.
 */
#include "support/crash_left.h"

#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace zk::test {
namespace {

namespace fs = std::filesystem;

std::set<fs::path> entries(const fs::path& dir) {
  std::set<fs::path> found;
  std::error_code ec;
  // An error ends the listing silently, so a missing folder counts as empty.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    found.insert(it->path());
  }
  return found;
}

}  // namespace

fs::path leave_note(const fs::path& notes_dir, const fs::path& file, platform::LeftoverKind kind) {
  const std::set<fs::path> before = entries(notes_dir);
  const pid_t child = ::fork();
  if (child == 0) {
    auto note = platform::LeftoverNote::record(notes_dir, file, kind);
    ::_exit(note ? 0 : 1);
  }
  int status = -1;
  // A failed record, an abnormal end or a note already present before the fork all give an empty
  // path.
  if (::waitpid(child, &status, 0) != child || status != 0) return {};
  for (const fs::path& path : entries(notes_dir)) {
    if (!before.contains(path)) return path;
  }
  return {};
}

bool limit_file_size(pid_t pid, rlim_t bytes) {
  const struct rlimit limit { bytes, bytes };
  const struct rlimit no_core { 0, 0 };
  return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0 &&
         ::prlimit(pid, RLIMIT_CORE, &no_core, nullptr) == 0;
}

}  // namespace zk::test
