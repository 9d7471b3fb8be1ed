/*
 * Checks that the GIO opener passes a path full of shell metacharacters to the default application
 * unchanged. The recorded launch must have exactly one argument, equal to the path, and must have
 * read the file's content through it. A relative path, which cannot become a file URI, must give a
 * non-empty error.
 */
#include "platform/gio_file_opener.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/default_app_recorder.h"
#include "support/temp_home.h"

namespace zk::platform {
namespace {

using namespace std::chrono_literals;

TEST(GioFileOpener, PathWithShellMetacharactersReachesTheHandlerIntact) {
  test::TempHome home;
  test::DefaultAppRecorder recorder(home.root() / "apps");
  // The recorder only works if GLib has not already read the XDG folders in this process, so the
  // test is skipped otherwise.
  if (!recorder.active()) GTEST_SKIP() << "GLib read the XDG folders earlier in this process";

  const auto dir = home.root() / "a & b ^ c % d (e) 'f' \"g\" $h;`i`";
  std::filesystem::create_directories(dir);
  const auto path = dir / "note 100% & (draft) ^.txt";
  std::ofstream(path) << "the very file";

  GioFileOpener opener;
  auto opened = opener.open_path(path);
  ASSERT_TRUE(opened) << opened.error();

  // Waits up to 10 seconds for the handler to start.
  auto launch = recorder.wait_for_launch(10s);
  ASSERT_TRUE(launch) << "the handler was not started";
  ASSERT_EQ(launch->args.size(), 1u);
  EXPECT_EQ(launch->args[0], path.string());
  EXPECT_EQ(launch->content, "the very file");
}

TEST(GioFileOpener, PathThatCannotBecomeAUriIsAnError) {
  GioFileOpener opener;
  auto opened = opener.open_path("relative/note.txt");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace zk::platform
