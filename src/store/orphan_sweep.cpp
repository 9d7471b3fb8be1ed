#include "store/orphan_sweep.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/leftover_files.h"
#include "store/sql_statement.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStoredPathsSql = "SELECT stored_path FROM item_files";
constexpr std::string_view kItemIdsSql = "SELECT id FROM items";

struct References {
  std::set<std::string> paths;
  // The item folder's name and the stored name: the last two components of a stored path.
  std::set<std::pair<std::string, std::string>> tails;
  std::set<std::pair<dev_t, ino_t>> files;

  bool cover(const fs::path& path, const struct stat& st) const {
    return paths.contains(path.native()) ||
           tails.contains({path.parent_path().filename().native(), path.filename().native()}) ||
           files.contains({st.st_dev, st.st_ino});
  }
};

// Any stored form of the path is taken, whatever its type or encoding: a row this program cannot
// read as text still protects its file.
Result<std::string> raw_text(sqlite3_stmt* stmt) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
  return std::string(bytes == nullptr ? "" : bytes,
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
}

bool is_item_folder_name(const std::string& name) {
  std::size_t start = !name.empty() && name[0] == '-' ? 1 : 0;
  if (start == name.size() || name.size() - start > 19) return false;
  for (std::size_t i = start; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::optional<References> read_references(sqlite3* db) {
  auto stored = query_all(db, kStoredPathsSql, {}, raw_text);
  if (!stored) return std::nullopt;
  References refs;
  for (const std::string& text : *stored) {
    const fs::path path(text);
    refs.paths.insert(path.native());
    refs.tails.insert({path.parent_path().filename().native(), path.filename().native()});
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) refs.files.insert({st.st_dev, st.st_ino});
  }
  return refs;
}

std::optional<std::set<std::string>> read_item_ids(sqlite3* db) {
  auto ids = query_all(db, kItemIdsSql, {}, [](sqlite3_stmt* stmt) -> Result<std::string> {
    return std::to_string(sqlite3_column_int64(stmt, 0));
  });
  if (!ids) return std::nullopt;
  return std::set<std::string>(ids->begin(), ids->end());
}

bool written_recently(const struct stat& st, const struct timespec& now) {
  return now.tv_sec - st.st_mtim.tv_sec <
         std::chrono::duration_cast<std::chrono::seconds>(kOrphanGracePeriod).count();
}

}  // namespace

void sweep_orphaned_files(sqlite3* db, const fs::path& files_dir) {
  const auto refs = read_references(db);
  const auto items = read_item_ids(db);
  if (!refs || !items) return;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);

  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(files_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec) &&
        is_item_folder_name(it->path().filename().string())) {
      folders.push_back(it->path());
    }
  }
  for (const fs::path& folder : folders) {
    std::vector<fs::path> orphans;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (refs->cover(it->path(), st) || written_recently(st, now)) continue;
      orphans.push_back(it->path());
    }
    for (const fs::path& orphan : orphans) platform::shred_file(orphan);
    // Only an empty folder goes (rmdir refuses any other), and only when its item is gone.
    if (!items->contains(folder.filename().string())) ::rmdir(folder.c_str());
  }
}

}  // namespace zk
