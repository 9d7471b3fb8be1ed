/*
 * Checks the GTK file chooser wrapper by driving a real chooser from timers that fire inside the
 * dialog's own modal loop. One plain test covers how a default extension is added to a chosen
 * path. The GTK tests queue act_on_dialog before calling save_file or open_file. That callback
 * polls for a visible chooser, records its title, suggested name and filter names in a Script, and
 * then either cancels or types a folder and name and accepts a moment later. A 30-second watchdog
 * cancels any chooser left open, so a missed dialog fails the test instead of hanging it.
 */
#include "platform/gtk_file_dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.h"
#include "support/worker_with_loop.h"

namespace zk::platform {
namespace {

// The extension is added only when the last component has none. "recovery.json" keeps its own
// extension even though it is not "key", a period in a parent folder ("u.d") does not count, and
// an empty extension leaves the name unchanged.
TEST(DefaultExtension, AppendedOnlyToANameWithoutOne) {
  const struct {
    const char* in;
    const char* ext;
    const char* out;
  } cases[] = {
      {"/home/u/recovery", "key", "/home/u/recovery.key"},
      {"/home/u/recovery.key", "key", "/home/u/recovery.key"},
      {"/home/u/recovery.json", "key", "/home/u/recovery.json"},
      {"/home/u/my file", "key", "/home/u/my file.key"},
      {"/home/u.d/recovery", "key", "/home/u.d/recovery.key"},
      {"/home/u/Kestrova Zandell恢复文件", "key", "/home/u/Kestrova Zandell恢复文件.key"},
      {"/home/u/recovery", "", "/home/u/recovery"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.in, c.ext).string(), c.out);
}

}  // namespace
}  // namespace zk::platform

namespace zk::platform {
namespace {

// Fields in order: title, one named filter with the extensions it accepts, the default extension,
// and the initial name. The filter name is what the save test expects to read back from the
// chooser.
FileDialogOptions recovery_options(const char* title, const char* initial_name) {
  return {title, {{"恢复文件", {"key", "json"}}}, "key", initial_name};
}

// What the scripted user sees and does in the chooser, run from inside the dialog's loop.
struct Script {
  std::string title;
  std::string current_name;
  std::vector<std::string> filter_names;
  std::filesystem::path folder;
  std::string typed_name;  // empty: cancel
  // Counts polls made before any chooser was visible; after 100 polls the callback stops trying.
  int attempts = 0;
};

// Runs as a GLib timeout while save_file or open_file is blocked in the dialog. Returning
// G_SOURCE_CONTINUE keeps it polling until a chooser shows up.
gboolean act_on_dialog(gpointer data) {
  auto* script = static_cast<Script*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  // Hidden choosers are skipped, and the last visible one in the toplevel list is the one acted
  // on.
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      dialog = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  if (dialog == nullptr) return ++script->attempts < 100 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;

  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  script->title = gtk_window_get_title(GTK_WINDOW(dialog));
  // Only a save chooser has a current name to read, so after an open chooser current_name stays
  // empty.
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    script->current_name = name != nullptr ? name : "";
    g_free(name);
  }
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = filters; f != nullptr; f = f->next) {
    script->filter_names.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
  }
  g_slist_free(filters);
  // With no name to type, the dialog is cancelled, so the call under test should return no choice.
  if (script->typed_name.empty()) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }
  // The chosen file is expected at folder / typed_name with the default extension added; for
  // example, "typed name" becomes "typed name.key".
  gtk_file_chooser_set_current_folder(chooser, script->folder.c_str());
  gtk_file_chooser_set_current_name(chooser, script->typed_name.c_str());
  // The chooser loads the folder asynchronously; press the accept button once it has.
  g_timeout_add(
      500,
      [](gpointer d) -> gboolean {
        // d is the dialog passed when this timeout was scheduled. The lambda captures nothing, so
        // it converts to a plain GSourceFunc.
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
      },
      dialog);
  // Polling ends here, and the accept timeout answers the dialog.
  return G_SOURCE_REMOVE;
}

// Closes any chooser still open, so a script that missed its dialog fails instead of hanging.
gboolean cancel_every_chooser(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data)) {
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(windows);
  // Stays installed so that any later chooser in the same test is cancelled too, until TearDown
  // removes it.
  return G_SOURCE_CONTINUE;
}

class GtkFileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTK needs a display. Without DISPLAY, or when initialisation fails, the test is skipped
    // rather than failed.
    if (std::getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr)) {
      GTEST_SKIP() << "no display";
    }
    // The portal is not what this test drives; GTK's own chooser is.
    ::unsetenv("GTK_USE_PORTAL");
    // The source id is kept so TearDown can remove it. A skipped SetUp returns before this line,
    // so the id stays zero and nothing is removed.
    watchdog_ = g_timeout_add_seconds(30, cancel_every_chooser, nullptr);
  }
  void TearDown() override {
    if (watchdog_ != 0) g_source_remove(watchdog_);
  }
  // Gives each test its own home; its root is the folder the script types into.
  test::TempHome home_;
  guint watchdog_ = 0;
};

TEST_F(GtkFileDialogsTest, SaveShowsTheOptionsAndAddsTheDefaultExtension) {
  Script script;
  script.folder = home_.root();
  script.typed_name = "typed name";
  // Queued before save_file, because save_file blocks until the dialog answers.
  g_timeout_add(100, act_on_dialog, &script);
  GtkFileDialogs dialogs;
  auto chosen = dialogs.save_file(recovery_options("保存恢复文件", "Kestrova Zandell恢复文件.key"));
  EXPECT_EQ(script.title, "保存恢复文件");
  // The initial name is offered unchanged as the suggested save name.
  EXPECT_EQ(script.current_name, "Kestrova Zandell恢复文件.key");
  EXPECT_EQ(script.filter_names, (std::vector<std::string>{"恢复文件"}));
  ASSERT_TRUE(chosen);
  // The typed name had no extension, so ".key" was appended.
  EXPECT_EQ(*chosen, home_.root() / "typed name.key");
}

TEST_F(GtkFileDialogsTest, CancelledOpenIsNoChoice) {
  Script script;
  // typed_name is left empty, so the script cancels the chooser.
  g_timeout_add(100, act_on_dialog, &script);
  GtkFileDialogs dialogs;
  EXPECT_FALSE(dialogs.open_file(recovery_options("选择恢复文件", "")));
  EXPECT_EQ(script.title, "选择恢复文件");
}

}  // namespace
}  // namespace zk::platform

namespace zk::platform {
namespace {

// Commands run on a worker thread: the dialog must still appear, on the main thread, while the
// worker waits for the choice.
TEST_F(GtkFileDialogsTest, ADialogAskedForOffTheMainThreadIsShownByTheMainLoop) {
  Script script;
  script.folder = home_.root();
  script.typed_name = "from worker";
  g_timeout_add(100, act_on_dialog, &script);
  std::optional<std::filesystem::path> chosen;
  test::from_worker_with_loop_running([&] {
    GtkFileDialogs dialogs;
    // chosen is written on the worker and read below only after from_worker_with_loop_running has
    // returned.
    chosen = dialogs.save_file(recovery_options("保存恢复文件", "x.key"));
  });
  EXPECT_EQ(script.title, "保存恢复文件");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, home_.root() / "from worker.key");
}

}  // namespace
}  // namespace zk::platform
