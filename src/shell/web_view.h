// The web view of one window, locked to the app's own origin: the app scheme (app_scheme.h)
// serves the embedded front end and takes the pieces of calls' byte arrays, the bridge scripts
// go into the top frame only with their message handlers (bridge/message_handlers.h), every
// navigation elsewhere and every new window is refused, and there is no context menu, no
// inspector and no permission prompt. Website data lives in the program's own state folder.
// What the bridge's messages and pieces mean is the router's business (bridge/router.h). Main
// thread only; one per window, alive until the process ends.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/app_scheme.h"
#include "shell/bridge/message_handlers.h"
#include "shell/bridge/router.h"
#include "shell/context.h"

namespace zk::shell {

// Receives every call the page made through the bridge, with the way to answer it.
using CallSink = BridgeRouter::CallSink;

struct WebViewOptions {
  const AppContext* context = nullptr;
  const WindowConfig* window = nullptr;
  std::string invoke_key;
  bool open_links = false;
  bool automation = false;          // created as controlled by a WebDriver session
  std::filesystem::path data_dir;   // website data (local storage)
  std::filesystem::path cache_dir;  // web caches
  CallSink on_call;
};

class AppWebView {
 public:
  static Result<std::unique_ptr<AppWebView>> create(WebViewOptions options);
  AppWebView(const AppWebView&) = delete;
  AppWebView& operator=(const AppWebView&) = delete;
  ~AppWebView();

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  void load();
  // Runs `body` as the body of an async function in the page's world and hands back what it
  // returns (awaited) as text; for tests and benchmarks that observe the page from outside.
  void evaluate(const std::string& script, std::function<void(Result<std::string>)> done);
  // Ends every upload under way: a command waiting for their bytes fails instead of waiting.
  void drop_uploads() { router_->drop_uploads(); }

 private:
  explicit AppWebView(WebViewOptions options);
  Status build();

  WebViewOptions options_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<BridgeRouter> router_;
  std::unique_ptr<AppScheme> scheme_;
  std::unique_ptr<MessageHandlers> handlers_;
};

}  // namespace zk::shell
