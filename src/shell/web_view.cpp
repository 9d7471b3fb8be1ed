#include "shell/web_view.h"

#include <glib/gstdio.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "common/bytes.h"
#include "common/os_error.h"
#include "platform/main_loop_hop.h"
#include "shell/asset_server.h"
#include "shell/bridge/protocol.h"
#include "shell/bridge/scripts.h"
#include "shell/bridge/script_reply.h"

namespace zk::shell {
namespace {

Status make_private_dir(const std::filesystem::path& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return fail("cannot create " + dir.string() + ": " + os_error_text(errno));
  }
  return {};
}

void finish(WebKitURISchemeRequest* request, int status, std::string_view mime_type, Bytes body,
            const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  const gsize size = body.size();
  auto* owned = new Bytes(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer data) { delete static_cast<Bytes*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  const std::string type(mime_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_type = false;
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    has_type = has_type || g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0;
  }
  if (!has_type) soup_message_headers_append(soup_headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string_view text) {
  finish(request, status, "text/plain; charset=utf-8", Bytes(text.begin(), text.end()));
}

// The reply's text becomes the response body as it is, without a copy.
void finish_invoke(WebKitURISchemeRequest* request, InvokeResponse response) {
  auto* owned = new std::string(std::move(response.json));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(reply, response.ok ? 200 : 422, nullptr);
  webkit_uri_scheme_response_set_content_type(reply, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A header's unsigned decimal number, or nothing.
std::optional<std::uint64_t> header_number(SoupMessageHeaders* headers, std::string_view name) {
  const char* text = soup_message_headers_get_one(headers, std::string(name).c_str());
  if (text == nullptr) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || stop != end || stop == text) return std::nullopt;
  return value;
}

// The response to one POST of a piece, held until it is given.
class SchemePieceReply final : public PieceReply {
 public:
  explicit SchemePieceReply(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  SchemePieceReply(const SchemePieceReply&) = delete;
  SchemePieceReply& operator=(const SchemePieceReply&) = delete;
  ~SchemePieceReply() override { g_object_unref(request_); }
  void accepted() override { finish_text(request_, 202, ""); }
  void answer(InvokeResponse response) override { finish_invoke(request_, std::move(response)); }

 private:
  WebKitURISchemeRequest* request_;
};

// What a piece's headers say about it.
BridgeCalls::PieceHeaders piece_headers(WebKitURISchemeRequest* request) {
  BridgeCalls::PieceHeaders piece;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return piece;
  if (const char* ticket =
          soup_message_headers_get_one(headers, std::string(kUploadHeader).c_str())) {
    piece.ticket = ticket;
  }
  piece.part = header_number(headers, kPartHeader);
  piece.offset = header_number(headers, kOffsetHeader);
  return piece;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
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
  return TRUE;
}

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

AppWebView::AppWebView(WebViewOptions options)
    : options_(std::move(options)),
      bridge_(std::make_unique<BridgeCalls>(
          options_.invoke_key, options_.on_call, [](std::function<void()> task) {
            platform::post_to_main_loop(std::move(task), G_PRIORITY_DEFAULT);
          })) {}

Result<std::unique_ptr<AppWebView>> AppWebView::create(WebViewOptions options) {
  std::unique_ptr<AppWebView> view(new AppWebView(std::move(options)));
  if (auto built = view->build(); !built) return std::unexpected(built.error());
  return view;
}

Status AppWebView::build() {
  if (auto made = make_private_dir(options_.data_dir); !made) return made;
  if (auto made = make_private_dir(options_.cache_dir); !made) return made;

  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", options_.data_dir.c_str(),
                                      "base-cache-directory", options_.cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(web_context_, FALSE);
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download), nullptr);

  content_ = webkit_user_content_manager_new();
  const std::string handler(kMessageHandlerName);
  const std::string world(kRelayWorldName);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_, handler.c_str(), world.c_str())) {
    return fail("the bridge's message handler could not be registered");
  }
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);

  const std::string origin_pattern = std::string(kAppOrigin) + "/*";
  const gchar* const allow[] = {origin_pattern.c_str(), nullptr};
  const std::string page_source = page_bridge_script(options_.window->label);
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
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  // A page that goes away takes no more pieces of the answers it was reading.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_STARTED) return;
                     static_cast<AppWebView*>(self)->bridge_->page_changed();
                   }),
                   this);
  return {};
}

void AppWebView::load() {
  std::string url = options_.window->url;
  if (!url.starts_with("/")) url = "/" + url;
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + url).c_str());
}

bool AppWebView::showing_app_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_app_uri(uri);
}

void AppWebView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<AppWebView*>(self)->handle_scheme_request(request);
}

void AppWebView::handle_scheme_request(WebKitURISchemeRequest* request) {
  if (webkit_uri_scheme_request_get_web_view(request) != view_) {
    finish_text(request, 403, "forbidden");
    return;
  }
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (path == kInvokePath) {
    handle_bridge_post(request);
    return;
  }
  if (method != nullptr && g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    finish_text(request, 405, "method not allowed");
    return;
  }
  AssetResponse asset = serve_asset(*options_.context, path);
  finish(request, asset.status, asset.mime_type, std::move(asset.body), asset.headers);
}

void AppWebView::handle_bridge_post(WebKitURISchemeRequest* request) {
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    finish_text(request, 405, "method not allowed");
    return;
  }
  BridgeCalls::PieceHeaders headers = piece_headers(request);
  // Another page's pieces belong to no call of the app's.
  if (!showing_app_page()) headers.ticket.reset();
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  bridge_->piece(
      headers,
      [body](std::span<std::uint8_t> into) -> Result<std::size_t> {
        gsize got = 0;
        if (body == nullptr) return got;
        if (!g_input_stream_read_all(body, into.data(), into.size(), &got, nullptr, nullptr)) {
          return fail("unreadable");
        }
        return got;
      },
      std::make_unique<SchemePieceReply>(request));
  if (body != nullptr) g_object_unref(body);
}

gboolean AppWebView::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<AppWebView*>(self)->handle_message(value, reply);
  return TRUE;
}

AppWebView::~AppWebView() = default;

void AppWebView::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The answer is built in the context the message came from and copied to the page from there.
  auto to = std::make_unique<ScriptMessageReply>(jsc_value_get_context(value), reply);
  if (!jsc_value_is_string(value) || !showing_app_page()) {
    bridge_->refuse("invalid bridge call: not a call of the app's page", std::move(to));
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  // A call may carry a password: no copy of it here outlives the call's own, which the
  // dispatcher wipes once the command has answered.
  secure_wipe(text, message.size());
  g_free(text);
  bridge_->message(message, std::move(to));
  wipe_text(message);
}

void AppWebView::evaluate(const std::string& script,
                          std::function<void(Result<std::string>)> done) {
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> callback(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string why = error ? error->message : "script failed";
          g_clear_error(&error);
          (*callback)(fail(why));
          return;
        }
        gchar* text = jsc_value_to_string(value);
        std::string out = text ? text : "";
        g_free(text);
        g_object_unref(value);
        (*callback)(out);
      },
      callback);
}

}  // namespace zk::shell
