// The handler of the app's own URI scheme (app://localhost/) for the one web view: GET and HEAD
// of the embedded front end (asset_server.h), and the bridge's POSTs of pieces of calls' byte
// arrays (kInvokePath), which go to the router with the headers that place them and a reader of
// their body. Requests of any other view get 403, other methods 405. Every response is built in
// one place. Main thread only; alive as long as the web context.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/bridge/router.h"
#include "shell/context.h"

namespace zk::shell {

// Whether `view` shows a page of the app's own origin: only such a page may use the bridge.
bool shows_app_page(WebKitWebView* view);

class AppScheme {
 public:
  AppScheme(const AppContext& context, BridgeRouter& router) : context_(context), router_(router) {}
  AppScheme(const AppScheme&) = delete;
  AppScheme& operator=(const AppScheme&) = delete;

  // Registers the scheme, secure and CORS-enabled, on `web_context`.
  void register_on(WebKitWebContext* web_context);
  // The view whose requests it serves; set before the first load.
  void serve(WebKitWebView* view) { view_ = view; }

 private:
  void handle(WebKitURISchemeRequest* request);
  void handle_piece(WebKitURISchemeRequest* request);

  const AppContext& context_;
  BridgeRouter& router_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace zk::shell
