// The shell's builder and running application: the small API the program's entry assembles
// itself with. A Builder starts with the shell's defaults (a fresh invoke key, the remote
// inspector switched off), takes plugins, the command handler, the setup hook and the platform
// services, and builds the Application from the context: GTK, the window and its web view.
// Running it enters the event loop; the setup hook runs once at its start, then the page loads.
// Everything here lives on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calls/app_handle.h"
#include "common/result.h"
#include "platform/services.h"
#include "shell/builtin_commands.h"
#include "shell/context.h"

namespace zk::shell {

struct Plugin {
  std::string name;
};

// The shell plugin: "plugin:shell|open" and the script sending new-window web links to it.
Plugin shell_plugin();

enum class RunEvent { kReady, kExit };
using RunCallback = std::function<void(RunEvent)>;

class Application;
class MainWindow;
class AppWebView;

class Builder {
 public:
  Builder();
  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(calls::CommandHandler handler);
  Builder& setup(calls::SetupHook hook);
  Builder& services(platform::Services services);
  // Replaces the desktop's link handler behind "plugin:shell|open" (tests record the links).
  Builder& link_opener(std::unique_ptr<LinkOpener> opener);
  // Lets a WebDriver session (WebKitWebDriver) drive the one window: automation is allowed on the
  // web context, the inspector address the driver passes in is kept, the view is handed to the
  // session, and closing it from the session ends the program; build() refuses an inspector
  // address that is not on the loopback interface. Off by default, and then the inspector
  // variables are cleared before GTK starts (the inspector's web page always is).
  Builder& automation(bool enabled);
  // One running copy under `application_id` in this desktop session: a second start whose id is
  // already taken on the session bus brings that copy's window to the front and ends, with exit
  // status 0, inside build(). Without a session bus there is no one to hand over to and the
  // start goes on (the setup hook's data-folder lock then decides).
  Builder& single_instance(std::string application_id);
  // Consumes the builder. Fails when there is no display or the window cannot be made.
  Result<std::unique_ptr<Application>> build(AppContext context);

 private:
  std::string invoke_key_;
  std::vector<Plugin> plugins_;
  calls::CommandHandler handler_;
  calls::SetupHook setup_;
  platform::Services services_;
  std::unique_ptr<LinkOpener> link_opener_;
  std::string application_id_;
  bool automation_ = false;
};

class Application {
 public:
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop; the process ends when the window closes.
  [[noreturn]] void run(RunCallback on_event);
  // The same loop, returning once the window has closed (exit status 0). Tests and benchmarks
  // drive the real application through this. A failing setup hook ends the process either way.
  int run_until_exit(RunCallback on_event);

  calls::AppHandle& handle();
  // Observes the page from outside: runs `script` as an async function body in the page and
  // hands back its awaited result as text.
  void evaluate_in_page(const std::string& script, std::function<void(Result<std::string>)> done);

 private:
  friend class Builder;
  struct Impl;
  explicit Application(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk::shell
