// The page's file chooser in the real window, started as the program starts it (no automation,
// which would answer the chooser itself): a file picked in GTK's chooser reaches the page's file
// input and stays out of the desktop's recent files. Needs a display; ./dev test provides one.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_context.h"
#include "app/dispatcher.h"
#include "app/setup.h"
#include "shell/application.h"
#include "shell/embedded_files.h"
#include "support/files.h"
#include "support/main_loop_polling.h"
#include "support/temp_home.h"

namespace zk::shell {
namespace {

constexpr int kTimeoutSeconds = 60;

GtkFileChooser* open_chooser() {
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
      found = GTK_FILE_CHOOSER(it->data);
    }
  }
  g_list_free(windows);
  return found;
}

// What a user's click on the chooser's accept button does (GTK records the choice there).
void accept(GtkFileChooser* chooser, const std::filesystem::path& path) {
  gtk_file_chooser_select_filename(chooser, path.c_str());
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  if (button != nullptr) gtk_button_clicked(GTK_BUTTON(button));
}

TEST(PageFileChooser, APickedFileReachesThePageAndStaysOutOfTheRecentFiles) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs a display";
  test::TempHome home;
  home.isolate_session_bus();
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_setenv("GTK_USE_PORTAL", "0", TRUE);
  const std::filesystem::path picked = home.root() / "passport-scan.txt";
  test::write_file(picked, "scan");

  bool page_started = false;
  Builder builder;
  builder.plugin(shell_plugin());
  builder.invoke_handler([&](calls::AppHandle& app, calls::InvokeRequest& request) {
    page_started = true;
    return dispatch_command(app, request);
  });
  builder.setup(setup_app);
  auto built = builder.build(
      build_app_context(Assets{embedded_files(), {std::string(embedded_script_hash())}}));
  ASSERT_TRUE(built) << built.error();
  Application* app = built->get();
  test::give_up_after(kTimeoutSeconds, "the chooser test");

  std::string reached;
  test::poll_on_main_loop(100, [&] {
    if (!page_started) return false;
    app->evaluate_in_page(
        "const input = document.createElement('input'); input.type = 'file'; input.id = 'zk-pick';"
        "document.body.append(input); input.click(); return 'asked';",
        [](Result<std::string>) {});
    test::poll_on_main_loop(100, [&] {
      if (GtkFileChooser* chooser = open_chooser()) {
        accept(chooser, picked);
        return false;
      }
      app->evaluate_in_page(
          "const f = document.getElementById('zk-pick')?.files; return f && f.length ? f[0].name : "
          "'';",
          [&](Result<std::string> name) {
            if (!name || name->empty() || !reached.empty()) return;
            reached = *name;
            // GTK writes its list a moment after a chooser closes; then the window closes.
            g_timeout_add(
                1500,
                [](gpointer data) -> gboolean {
                  static_cast<Application*>(data)->evaluate_in_page(
                      "window.__ZANDELL__.invoke('plugin:window|close', { label: 'main' }); "
                      "return 1;",
                      [](Result<std::string>) {});
                  return G_SOURCE_REMOVE;
                },
                app);
          });
      return !reached.empty();
    });
    return true;
  });
  EXPECT_EQ(app->run_until_exit([](RunEvent) {}), 0);

  EXPECT_EQ(reached, "passport-scan.txt");
  const std::filesystem::path recent = home.data_home() / "recently-used.xbel";
  const std::string listed = std::filesystem::exists(recent) ? test::read_file(recent) : "";
  EXPECT_EQ(listed.find("passport-scan"), std::string::npos) << listed;
}

}  // namespace
}  // namespace zk::shell
