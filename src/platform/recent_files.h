// Keeps the files the program saves or opens through a file chooser out of the desktop's list of
// recently used files (recently-used.xbel): a recovery file listed there would be offered under
// "Recent" by every file chooser, and it opens the vault without the password. GTK's own chooser
// adds what it saves or opens under this program's application name (a desktop portal's chooser
// does the same in its own process, under the portal's name, which is not ours to take off), and
// GTK's only switch for it empties the user's whole list, so the program takes out just its own
// registrations: each forgotten file loses this program's registration now and again whenever
// the list changes on disk, for as long as this object lives; other programs' registrations of
// the same file stay, and the entry goes only when none is left. A list that is a link is
// edited behind it, and stays a link when GTK's own write replaces it. Main thread only, once GTK
// is initialised.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace zk::platform {

class RecentFiles {
 public:
  RecentFiles();
  ~RecentFiles();
  RecentFiles(const RecentFiles&) = delete;
  RecentFiles& operator=(const RecentFiles&) = delete;

  void forget(const std::filesystem::path& path);

 private:
  void sweep();

  std::set<std::string> uris_;
  // What the list's link said when last seen; empty while the list is a plain file.
  std::string link_;
  unsigned long handler_ = 0;
};

}  // namespace zk::platform
