// The built program itself (build/zandell), started as users start it, in a fresh home under
// the test display: its window, its setup hook and the front end's first command round trip.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/temp_home.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path build_dir() {
  const char* build = std::getenv("ZK_BUILD_DIR");
  return fs::path(build ? build : "build");
}

// Output of a short-lived tool; empty when it failed.
std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    out.append(buffer.data(), n);
  return pclose(pipe) == 0 ? out : std::string();
}

bool have_tool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

template <class Condition>
bool wait_for(Condition condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

int number_after(const std::string& text, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(label + R"(:\s+(-?\d+))"))) return -1;
  return std::stoi(match[1]);
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs a display";
    for (const char* tool : {"xdotool", "xwininfo", "xprop", "import"}) {
      if (!have_tool(tool)) GTEST_SKIP() << tool << " is missing: ./dev installs it";
    }
    program_ = build_dir() / "zandell";
    ASSERT_TRUE(fs::exists(program_)) << program_;
    home_.isolate_session_bus();
    setenv("NO_AT_BRIDGE", "1", 1);
  }

  void TearDown() override { stop(); }

  // Its own process group, so the web view's helper processes go with it; its output goes to a
  // file, so nothing it leaves behind holds the test's output open.
  void start() {
    ASSERT_EQ(pid_, -1) << "the previous start is still running";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string log = (home_.root() / "program.log").string();
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
    const int spawned = posix_spawn(&pid_, program_.c_str(), &files, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(spawned, 0);
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool still_running() {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

  std::string find_window() {
    const std::string ids = capture("xdotool search --all --onlyvisible --pid " +
                                    std::to_string(pid_) + " --name '^Kestrova Zandell$'");
    return ids.substr(0, ids.find('\n'));
  }

  zk::test::TempHome home_;
  fs::path program_;
  pid_t pid_ = -1;
};

// Points on the front end, relative to the window: the tour's "跳过" button at the bottom right,
// the title bar (32 px high, its buttons at the right, close last and 46 px wide).
constexpr const char* kTourSkip = "988 727";
constexpr const char* kTitleBar = "300 16";
constexpr const char* kCloseButton = "1097 16";
constexpr const char* kCloseButtonWhenSmallest = "837 16";

TEST_F(Program, RunsItsWindowAndPageFromStartToClose) {
  start();
  std::string window;
  // A web view's first start on a busy two-core machine takes a while.
  ASSERT_TRUE(wait_for([&] { return !(window = find_window()).empty(); }, 120s))
      << "no window appeared; the program wrote:\n"
      << capture("cat " + (home_.root() / "program.log").string());

  const std::string info = capture("xwininfo -id " + window);
  EXPECT_EQ(number_after(info, "Width"), 1120) << info;
  EXPECT_EQ(number_after(info, "Height"), 760) << info;
  // Centred on the 1600 x 1000 test screen when it is that one.
  const std::string root = capture("xwininfo -root");
  const int screen_width = number_after(root, "Width"),
            screen_height = number_after(root, "Height");
  EXPECT_EQ(number_after(info, "Absolute upper-left X"), (screen_width - 1120) / 2);
  EXPECT_EQ(number_after(info, "Absolute upper-left Y"), (screen_height - 760) / 2);

  // No system frame: the Motif hints ask for no decorations at all.
  const std::string hints = capture("xprop -id " + window + " _MOTIF_WM_HINTS");
  EXPECT_NE(hints.find("= 0x2, 0x0"), std::string::npos) << hints;
  const std::string sizes = capture("xprop -id " + window + " WM_NORMAL_HINTS");
  EXPECT_NE(sizes.find("minimum size: 860 by 600"), std::string::npos) << sizes;

  // The setup hook ran at the loop's start.
  EXPECT_TRUE(wait_for([&] { return fs::exists(home_.app_data_dir() / "vault.key"); }, 30s));
  // The front end asks the auth state first and, told there is no password, opens the vault:
  // the database appears only once that answer has reached the page and its next call the
  // program.
  EXPECT_TRUE(wait_for([&] { return fs::exists(home_.app_data_dir() / "zandell.db"); }, 60s));

  fs::create_directories(build_dir() / "test-output");
  std::this_thread::sleep_for(1s);  // let the page paint what it decided to show
  // Cut from the whole screen: grabbing the one window can stall while others map and unmap.
  const std::string crop = std::to_string(number_after(info, "Width")) + "x" +
                           std::to_string(number_after(info, "Height")) + "+" +
                           std::to_string(number_after(info, "Absolute upper-left X")) + "+" +
                           std::to_string(number_after(info, "Absolute upper-left Y"));
  capture("timeout 20 import -window root -crop " + crop + " +repage " +
          (build_dir() / "test-output" / "program-window.png").string());

  ASSERT_TRUE(still_running()) << "the program ended on its own";

  // Other tests' windows may share the display: keep ours on top for each pointer action.
  auto pointer_to = [&](const char* point) {
    return "xdotool windowraise " + window + " mousemove --window " + window + " " + point;
  };
  capture(pointer_to(kTourSkip) + " click 1");
  std::this_thread::sleep_for(1500ms);

  // A press held on the title bar moves the window with the pointer.
  const std::string before = capture("xwininfo -id " + window);
  capture(pointer_to(kTitleBar) + " mousedown 1");
  std::this_thread::sleep_for(300ms);
  capture("xdotool mousemove_relative 50 40");
  std::this_thread::sleep_for(300ms);
  capture("xdotool mousemove_relative 50 40 mouseup 1");
  // The window manager moves the window a moment after the pointer, later on a busy machine.
  const int moved_x = number_after(before, "Absolute upper-left X") + 100;
  const int moved_y = number_after(before, "Absolute upper-left Y") + 80;
  std::string after;
  wait_for(
      [&] {
        after = capture("xwininfo -id " + window);
        return number_after(after, "Absolute upper-left X") == moved_x &&
               number_after(after, "Absolute upper-left Y") == moved_y;
      },
      10s);
  EXPECT_EQ(number_after(after, "Absolute upper-left X"), moved_x) << after;
  EXPECT_EQ(number_after(after, "Absolute upper-left Y"), moved_y) << after;

  // The thin border of the frameless window resizes it, never below the minimum size.
  // The window's geometry once it is `width` x `height`, or as it stands after a while.
  // On a busy machine the window may not have taken in its last resize when the next press
  // comes, and then finds no border under it: a drag that changed nothing is made again.
  auto drag_from = [&](const char* point, int dx, int dy, int width, int height) {
    const std::string start = capture("xwininfo -id " + window);
    std::string geometry;
    for (int attempt = 0; attempt < 3; ++attempt) {
      capture(pointer_to(point) + " mousedown 1");
      std::this_thread::sleep_for(300ms);
      capture("xdotool mousemove_relative -- " + std::to_string(dx / 2) + " " +
              std::to_string(dy / 2));
      std::this_thread::sleep_for(300ms);
      capture("xdotool mousemove_relative -- " + std::to_string(dx - dx / 2) + " " +
              std::to_string(dy - dy / 2) + " mouseup 1");
      wait_for(
          [&] {
            geometry = capture("xwininfo -id " + window);
            return number_after(geometry, "Width") == width &&
                   number_after(geometry, "Height") == height;
          },
          10s);
      if (number_after(geometry, "Width") != number_after(start, "Width") ||
          number_after(geometry, "Height") != number_after(start, "Height")) {
        break;
      }
    }
    return geometry;
  };
  const std::string wider = drag_from("1118 400", 100, 0, 1220, 760);
  EXPECT_EQ(number_after(wider, "Width"), 1220) << wider;
  EXPECT_EQ(number_after(wider, "Height"), 760) << wider;
  const std::string smallest = drag_from("1218 759", -600, -400, 860, 600);
  EXPECT_EQ(number_after(smallest, "Width"), 860) << smallest;
  EXPECT_EQ(number_after(smallest, "Height"), 600) << smallest;

  // The title bar's close button sends "plugin:window|close": the program ends normally.
  auto close_and_wait = [&](const char* close_button) {
    int status = -1;
    const bool ended = wait_for(
        [&] {
          if (waitpid(pid_, &status, WNOHANG) == pid_) return true;
          capture(pointer_to(close_button) + " click 1");
          return false;
        },
        30s);
    if (ended) pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_TRUE(close_and_wait(kCloseButtonWhenSmallest));

  // The tour wrote its flag into the page's local storage, kept in the program's own state
  // folder: the next start goes straight to the main view, whose title bar closes it again.
  EXPECT_TRUE(fs::exists(home_.state_home() / "com.kestrova.zandell" / "webview"));
  start();
  ASSERT_TRUE(wait_for([&] { return !(window = find_window()).empty(); }, 120s));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(close_and_wait(kCloseButton));
}

}  // namespace
