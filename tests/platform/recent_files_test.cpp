// The program's own registrations of the files its choosers saved or opened leave the desktop's
// list of recent files; what other programs registered stays, and a list kept behind a link is
// edited there. Ours are made by GTK's own recent manager, as its choosers make them. Needs a
// display; ./dev test provides one.
#include "platform/recent_files.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_home.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOtherApp = "org.example.TextEditor";

std::string uri_of(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

// Turns the main loop until `done`, for as long as a slow machine may need.
template <typename Done>
bool spin_until(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(20'000);
  }
  return true;
}

// The applications registered on `uri` in the list at `file`; empty when it has no entry.
std::vector<std::string> registered(const fs::path& file, const std::string& uri) {
  std::vector<std::string> names;
  GBookmarkFile* list = g_bookmark_file_new();
  if (g_bookmark_file_load_from_file(list, file.c_str(), nullptr)) {
    gchar** apps = g_bookmark_file_get_applications(list, uri.c_str(), nullptr, nullptr);
    for (gchar** app = apps; app != nullptr && *app != nullptr; ++app) names.emplace_back(*app);
    g_strfreev(apps);
  }
  g_bookmark_file_free(list);
  return names;
}

// What another program does when it lists a file: its own registration on the entry.
void register_other(GBookmarkFile* list, const std::string& uri) {
  g_bookmark_file_set_mime_type(list, uri.c_str(), "text/plain");
  g_bookmark_file_add_application(list, uri.c_str(), kOtherApp, "text-editor %u");
}

// Whether the list is a link to a file kept elsewhere (as dotfile managers keep it).
class RecentFilesList : public ::testing::TestWithParam<bool> {};

TEST_P(RecentFilesList, OnlyOurRegistrationsGoAndTheListStaysWhereTheUserKeepsIt) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
  test::TempHome home;
  const fs::path listed = home.data_home() / "recently-used.xbel";
  const fs::path recovery = home.root() / "recovery.key";
  const fs::path shared = home.root() / "notes.txt";
  const fs::path theirs = home.root() / "letter.txt";
  for (const fs::path& file : {recovery, shared, theirs}) test::write_file(file, "content");

  // The user's list before the program starts: another program's files, one of which the
  // program's chooser will pick too.
  const fs::path kept = GetParam() ? home.root() / "dotfiles" / "recently-used.xbel" : listed;
  fs::create_directories(kept.parent_path());
  GBookmarkFile* before = g_bookmark_file_new();
  register_other(before, uri_of(shared));
  register_other(before, uri_of(theirs));
  ASSERT_TRUE(g_bookmark_file_to_file(before, kept.c_str(), nullptr));
  g_bookmark_file_free(before);
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  if (GetParam()) fs::create_symlink(kept, listed);

  GtkRecentManager* manager = gtk_recent_manager_get_default();
  gchar* manager_file = nullptr;
  g_object_get(manager, "filename", &manager_file, nullptr);
  const bool ours = manager_file != nullptr && listed == manager_file;
  g_free(manager_file);
  // GTK keeps one manager per process, on the list of the home it first saw.
  if (!ours) GTEST_SKIP() << "GTK's recent manager serves an earlier test's home in this process";

  // As the program does: the chooser registers its files through GTK's manager, which writes
  // its list a moment later, and the files are forgotten as soon as the chooser has answered.
  RecentFiles recent;
  // The emission that follows GTK's write of both registrations.
  struct Watch {
    GtkRecentManager* manager;
    std::vector<std::string> uris;
    bool written = false;
  } watch{manager, {uri_of(recovery), uri_of(shared)}};
  const gulong after =
      g_signal_connect_swapped(manager, "changed", G_CALLBACK(+[](Watch* w) {
                                 bool all = true;
                                 for (const std::string& uri : w->uris) {
                                   if (!gtk_recent_manager_has_item(w->manager, uri.c_str()))
                                     all = false;
                                 }
                                 if (all) w->written = true;
                               }),
                               &watch);
  for (const fs::path& file : {recovery, shared}) {
    ASSERT_TRUE(gtk_recent_manager_add_item(manager, uri_of(file).c_str()));
  }
  recent.forget(recovery);
  recent.forget(shared);
  ASSERT_TRUE(spin_until([&] { return watch.written; }));
  g_signal_handler_disconnect(manager, after);

  EXPECT_EQ(registered(listed, uri_of(recovery)), std::vector<std::string>{});
  EXPECT_EQ(registered(listed, uri_of(shared)), std::vector<std::string>{kOtherApp});
  EXPECT_EQ(registered(listed, uri_of(theirs)), std::vector<std::string>{kOtherApp});
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, GetParam() ? 0640u : 0600u);
  if (GetParam()) {
    ASSERT_TRUE(fs::is_symlink(listed));
    EXPECT_EQ(fs::read_symlink(listed), kept);
    // Nothing of the list was left beside the link.
    for (const auto& entry : fs::directory_iterator(home.data_home())) {
      EXPECT_EQ(entry.path(), listed);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, RecentFilesList, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "linked" : "plain");
});

}  // namespace
}  // namespace zk::platform
