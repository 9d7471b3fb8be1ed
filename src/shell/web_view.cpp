/*
 * Builds one window's WebKit view: private data and cache folders, a web context with the app
 * scheme, the bridge scripts and message handlers, restrictive settings, and handlers that refuse
 * navigation away, new windows, downloads, permission requests and the context menu. The
 * constructor wires the router, scheme and handler objects together, and create then runs build.
 * Calls from the page reach the router through the scheme and the message handlers, and the router
 * hands its work back to the main loop through the poster given to it in the constructor.
 */
#include "shell/web_view.h"

#include <utility>

#include "platform/main_loop_hop.h"
#include "platform/private_folder.h"
#include "shell/asset_server.h"
#include "shell/bridge/protocol.h"
#include "shell/bridge/scripts.h"

namespace zk::shell {
namespace {

// Creates the folder private to the user, parents included, and turns a failure into a message
// that names the path.
Status make_private_dir(const std::filesystem::path& dir) {
  auto made = platform::create_private_folder(dir, platform::Parents::kPrivate);
  if (!made) return fail("cannot create " + dir.string() + ": " + made.error());
  return {};
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    // Only URIs of the app's own origin load; every other navigation, a followed link included, is
    // dropped. Returning TRUE marks each decision as handled, so WebKit's default handling never
    // applies.
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // Nothing is ever downloaded.
      if (webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    default:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // TRUE means handled, so no menu is shown.
  return TRUE;
}

// Returning no new web view means a request for a new window opens nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // A crashed page leaves an empty window; start it afresh.
  webkit_web_view_reload(view);
}

// Hardware acceleration is off and local storage stays on, stored under the data folder given to
// the data manager.
void configure_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, TRUE);
}

}  // namespace

// Members are built in declaration order, so options_ is filled before the router reads it, and
// the router exists before the scheme and the handlers take references to it. They are also
// destroyed before it. The router's poster queues each task on the main loop at default priority.
AppWebView::AppWebView(WebViewOptions options)
    : options_(std::move(options)),
      router_(std::make_unique<BridgeRouter>(options_.invoke_key, options_.on_call,
                                             [](std::function<void()> task) {
                                               platform::post_to_main_loop(std::move(task),
                                                                           G_PRIORITY_DEFAULT);
                                             })),
      scheme_(std::make_unique<AppScheme>(*options_.context, *router_)),
      handlers_(std::make_unique<MessageHandlers>(*router_)) {}

Result<std::unique_ptr<AppWebView>> AppWebView::create(WebViewOptions options) {
  std::unique_ptr<AppWebView> view(new AppWebView(std::move(options)));
  // On failure the half-built view is destroyed here and only the error is returned.
  if (auto built = view->build(); !built) return std::unexpected(built.error());
  return view;
}

Status AppWebView::build() {
  if (auto made = make_private_dir(options_.data_dir); !made) return made;
  if (auto made = make_private_dir(options_.cache_dir); !made) return made;

  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", options_.data_dir.c_str(),
                                      "base-cache-directory", options_.cache_dir.c_str(), nullptr);
  // The context holds the data manager, so the local reference is dropped.
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(web_context_, FALSE);
  scheme_->register_on(web_context_);
  g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download), nullptr);

  content_ = webkit_user_content_manager_new();
  const std::string world(kRelayWorldName);
  const std::string origin_pattern = std::string(kAppOrigin) + "/*";
  // A null-terminated allow list, so both scripts are injected only into pages under the app
  // origin.
  const gchar* const allow[] = {origin_pattern.c_str(), nullptr};
  const std::string page_source = page_bridge_script(options_.window->label);
  // Only the relay, in its own script world, gets the invoke key; the page-world script gets just
  // the window label.
  const std::string relay_source =
      relay_script(options_.invoke_key, options_.window->label, options_.open_links);
  WebKitUserScript* page =
      webkit_user_script_new(page_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      relay_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow, nullptr);
  webkit_user_content_manager_add_script(content_, relay);
  webkit_user_content_manager_add_script(content_, page);
  webkit_user_script_unref(relay);
  webkit_user_script_unref(page);

  WebKitSettings* settings = webkit_settings_new();
  configure_settings(settings);
  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content_,
      "settings", settings, "is-controlled-by-automation", options_.automation, nullptr));
  g_object_unref(settings);
  scheme_->serve(view_);
  // A message handler that cannot be registered fails the whole build.
  if (auto registered = handlers_->register_on(content_, view_); !registered) return registered;
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  // A page that goes away takes no more pieces of the answers it was reading.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // Only the start of a new load counts; the later stages of the same load
                     // leave the router alone.
                     if (event != WEBKIT_LOAD_STARTED) return;
                     static_cast<AppWebView*>(self)->router_->page_changed();
                   }),
                   this);
  return {};
}

void AppWebView::load() {
  std::string url = options_.window->url;
  // A relative path gets a leading slash, so "index.html" loads kAppOrigin followed by
  // "/index.html".
  if (!url.starts_with("/")) url = "/" + url;
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + url).c_str());
}

AppWebView::~AppWebView() = default;

void AppWebView::evaluate(const std::string& script,
                          std::function<void(Result<std::string>)> done) {
  // The callback goes on the heap for the C completion, which takes it back and frees it.
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  // With no arguments and no world name, the body runs in the page's default world. A length of -1
  // means the script is NUL-terminated.
  webkit_web_view_call_async_javascript_function(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> callback(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          // An error without a message still gives a failure text.
          std::string why = error ? error->message : "script failed";
          g_clear_error(&error);
          (*callback)(fail(why));
          return;
        }
        gchar* text = jsc_value_to_string(value);
        // The result is turned into its JavaScript string form, and a null conversion gives an
        // empty text.
        std::string out = text ? text : "";
        g_free(text);
        g_object_unref(value);
        (*callback)(out);
      },
      callback);
}

}  // namespace zk::shell
