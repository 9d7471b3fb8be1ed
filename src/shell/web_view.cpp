#include "shell/web_view.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <variant>

#include "platform/main_loop_hop.h"
#include "shell/asset_server.h"
#include "shell/bridge_call.h"
#include "shell/bridge_scripts.h"

namespace zk::shell {
namespace {

constexpr std::string_view kBridgeInvokePath = "/__zandell__/invoke";
// What the page gets for an answer whose command stopped writing it without saying why.
constexpr std::string_view kCutShortText = "invalid bridge call: the answer was cut short";
// The relay asks for each piece of a long answer with this request and the answer's token.
constexpr std::string_view kPieceRequest = "piece ";
// The byte arrays of a call come as POSTs under the ticket its script message was answered with,
// each piece naming its array (by place) and its offset in it, in any order; each is answered 202
// once read, except the one that completes the call, which gets the call's answer.
constexpr const char* kUploadHeader = "X-Zandell-Upload";
constexpr const char* kPartHeader = "X-Zandell-Part";
constexpr const char* kOffsetHeader = "X-Zandell-Offset";
// The relay sends this with a ticket when the page could not send the call's bytes.
constexpr std::string_view kDropRequest = "drop ";

Status make_private_dir(const std::filesystem::path& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return fail("cannot create " + dir.string() + ": " + g_strerror(errno));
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
std::optional<std::uint64_t> header_number(SoupMessageHeaders* headers, const char* name) {
  const char* text = soup_message_headers_get_one(headers, name);
  if (text == nullptr) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || stop != end || stop == text) return std::nullopt;
  return value;
}

// Reads a piece of a byte array from a request's body straight into the array's buffer.
Status read_piece(ByteArrayUpload& upload, std::size_t part, std::uint64_t offset,
                  WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return invalid_call("byte array pieces overlap or are empty");
  const Status status =
      upload.read_piece(part, offset, [body](std::span<std::uint8_t> into) -> Result<std::size_t> {
        gsize got = 0;
        if (!g_input_stream_read_all(body, into.data(), into.size(), &got, nullptr, nullptr)) {
          return fail("unreadable");
        }
        return got;
      });
  g_object_unref(body);
  return status;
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
                     auto* view = static_cast<AppWebView*>(self);
                     view->pieces_.clear();
                     view->uploads_.clear();
                     ++view->page_loads_;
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
  if (path == kBridgeInvokePath) {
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
  // The byte arrays of a call the relay opened come under the ticket it was given for them.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* ticket = headers ? soup_message_headers_get_one(headers, kUploadHeader) : nullptr;
  const auto upload = ticket != nullptr ? uploads_.find(ticket) : uploads_.end();
  if (upload == uploads_.end() || !showing_app_page()) {
    finish_invoke(request,
                  error_response(invalid_call("no call is waiting for these bytes").error()));
    return;
  }
  Upload& entry = upload->second;
  if (entry.waiting != nullptr) {
    // Every byte has come and the command has them: a piece more belongs to no call.
    finish_invoke(request,
                  error_response(invalid_call("no call is waiting for these bytes").error()));
    return;
  }
  if (entry.answer) {
    // The command answered before all its bytes came (it failed): the rest are not wanted.
    InvokeResponse answer = std::move(*entry.answer);
    uploads_.erase(upload);
    finish_invoke(request, std::move(answer));
    return;
  }
  const auto part = header_number(headers, kPartHeader);
  const auto offset = header_number(headers, kOffsetHeader);
  auto read = part && offset
                  ? read_piece(entry.arrays, static_cast<std::size_t>(*part), *offset, request)
                  : invalid_call("a piece without its place");
  if (!read) {
    // The command stops with the same text; its own answer then finds no upload to go to.
    entry.arrays.abandon(read.error());
    uploads_.erase(upload);
    finish_invoke(request, error_response(read.error()));
    return;
  }
  if (!entry.arrays.complete()) {
    finish_text(request, 202, "");
    return;
  }
  // Every byte has come: this request takes the call's answer.
  entry.waiting = request;
  g_object_ref(request);
}

AppWebView::Upload::~Upload() {
  const std::string gone = invalid_call("the page went away").error();
  arrays.abandon(gone);
  if (waiting == nullptr) return;
  finish_invoke(waiting, error_response(gone));
  g_object_unref(waiting);
}

void AppWebView::answer_upload(const std::string& ticket, InvokeResponse response) {
  const auto upload = uploads_.find(ticket);
  if (upload == uploads_.end()) return;
  WebKitURISchemeRequest* waiting = std::exchange(upload->second.waiting, nullptr);
  if (waiting == nullptr) {
    upload->second.answer = std::move(response);
    return;
  }
  uploads_.erase(upload);
  finish_invoke(waiting, std::move(response));
  g_object_unref(waiting);
}

gboolean AppWebView::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<AppWebView*>(self)->handle_message(value, reply);
  return TRUE;
}

AppWebView::~AppWebView() { *alive_ = false; }

void AppWebView::send_answer(JSCContext* js, WebKitScriptMessageReply* to,
                             InvokeResponse response) {
  if (response.json.size() < kAnswerPiece) {
    return_text(js, to, encode_message_reply(std::move(response)));
    return;
  }
  // A large answer (a data URL, a long list) made into one JavaScript string would hold the
  // window's main loop for as long as the conversion takes; the relay takes it in pieces. Its
  // "1" or "0" goes with the token, so the text is not moved to make room for it.
  const std::uint64_t token = ++last_answer_token_;
  const std::string head = std::string("2") + (response.ok ? '1' : '0') + std::to_string(token);
  pieces_.add(token, std::make_shared<GrowingText>(std::move(response.json)));
  return_text(js, to, head);
}

// The command has taken room for a long answer's text: the relay learns the token and starts
// asking for pieces. A short one goes whole once the command has answered, as any other.
void AppWebView::start_growing_answer(std::uint64_t token, PendingCall& call) {
  const GrowingText::Look text = call.text->look();
  if (call.started || !text.opened || text.size < kAnswerPiece) return;
  call.started = true;
  if (call.page != page_loads_) return;  // the page that asked has gone
  pieces_.add(token, call.text);
  return_text(call.reply.js(), call.reply.reply(), "21" + std::to_string(token));
}

void AppWebView::answer_grew(std::uint64_t token) {
  if (auto call = calls_.find(token); call != calls_.end()) {
    start_growing_answer(token, call->second);
  }
  pieces_.serve(token);
}

void AppWebView::call_answered(std::uint64_t token, InvokeResponse response) {
  using nlohmann::json;
  auto found = calls_.find(token);
  if (found == calls_.end()) return;
  PendingCall call = std::move(found->second);
  calls_.erase(found);
  start_growing_answer(token, call);
  if (!call.started) {
    if (const GrowingText::Look text = call.text->look(); text.opened && response.ok) {
      response = text.complete ? InvokeResponse{.ok = true, .json = std::string(text.text)}
                               : error_response(kCutShortText);
    }
    send_answer(call.reply.js(), call.reply.reply(), std::move(response));
    return;
  }
  // The text went its own way. A command that failed after starting it, or left it unfinished,
  // fails the pieces not yet given.
  if (!response.ok) {
    const json error = json::parse(response.json, nullptr, false);
    pieces_.fail(token, error.is_string() ? error.get<std::string>() : std::string(kCutShortText));
  } else if (!call.text->look().complete) {
    pieces_.fail(token, std::string(kCutShortText));
  }
}

void AppWebView::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The answer is built in the context the message came from and copied to the page from there.
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto refuse = [&](std::string_view why) {
    send_answer(js, reply, error_response(why));
    g_object_unref(js);
  };
  if (!jsc_value_is_string(value) || !showing_app_page()) {
    refuse("invalid bridge call: not a call of the app's page");
    return;
  }
  gchar* text = jsc_value_to_string(value);
  const std::string message(text);
  g_free(text);
  auto call_text = strip_invoke_key(message, options_.invoke_key);
  if (!call_text) {
    refuse(call_text.error());
    return;
  }
  if (call_text->starts_with(kDropRequest)) {
    // The page could not send the bytes: the command waiting for them fails now.
    if (auto upload = uploads_.find(std::string(call_text->substr(kDropRequest.size())));
        upload != uploads_.end() && upload->second.waiting == nullptr) {
      upload->second.arrays.abandon(invalid_call("the page could not send the bytes").error());
      uploads_.erase(upload);
    }
    return_text(js, reply, std::string());
    g_object_unref(js);
    return;
  }
  if (call_text->starts_with(kPieceRequest)) {
    pieces_.ask(call_text->substr(kPieceRequest.size()), HeldReply(js, reply));
    g_object_unref(js);
    return;
  }
  auto call = read_message_call(*call_text);
  if (!call) {
    refuse(call.error());
    return;
  }
  if (auto* upload = std::get_if<ByteArrayUpload>(&*call)) {
    // The page sends the byte arrays next, straight to the scheme handler, under this ticket;
    // the command starts in its turn and takes the bytes as they come.
    std::string ticket = make_invoke_key();
    InvokeRequest request = upload->take_call();
    uploads_.try_emplace(ticket, std::move(*upload));
    return_text(js, reply, "3" + ticket);
    g_object_unref(js);
    options_.on_call(std::move(request), [this, ticket](InvokeResponse response) {
      answer_upload(ticket, std::move(response));
    });
    return;
  }
  // A command may write a long answer as it goes: each time its text has grown, the main loop
  // gives the relay what is there.
  const std::uint64_t token = ++last_answer_token_;
  auto answer_text = std::make_shared<GrowingText>();
  answer_text->listen([this, alive = alive_, token] {
    platform::post_to_main_loop(
        [this, alive, token] {
          if (*alive) answer_grew(token);
        },
        G_PRIORITY_DEFAULT);
  });
  InvokeRequest request = std::get<InvokeRequest>(std::move(*call));
  request.answer_text = answer_text;
  calls_.emplace(token, PendingCall{HeldReply(js, reply), std::move(answer_text), page_loads_});
  g_object_unref(js);
  options_.on_call(std::move(request), [this, token](InvokeResponse response) {
    call_answered(token, std::move(response));
  });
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
