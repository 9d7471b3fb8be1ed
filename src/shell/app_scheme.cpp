/*
 * Serves the app's own URI scheme to a single web view. GET and HEAD requests are answered from
 * serve_asset, and POSTs to the invoke path are passed to the bridge router as upload pieces. Each
 * piece's reply holds a reference to its request, so the router can answer it later with 202 or
 * 422. Requests from any other view get 403.
 */
#include "shell/app_scheme.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "shell/asset_server.h"
#include "shell/bridge/protocol.h"

namespace zk::shell {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Answers `request` with `body` (whose buffer the response takes over), its content type set
// both on the response and among its headers: a JavaScript file served with another type
// stalls the page.
void respond(WebKitURISchemeRequest* request, int status, std::string_view mime_type, Bytes body,
             const Headers& headers = {}) {
  // The body is moved to the heap and the GBytes frees it when its last reference goes. The stream
  // and response hold their own references, so the unrefs at the end only drop this function's
  // references.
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
    // A Content-Type supplied by the caller, matched in any letter case, replaces the default one,
    // so the header is never sent twice.
    has_type = has_type || g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0;
  }
  if (!has_type) soup_message_headers_append(soup_headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void respond_text(WebKitURISchemeRequest* request, int status, std::string_view text) {
  respond(request, status, "text/plain; charset=utf-8", Bytes(text.begin(), text.end()));
}

// The response to one POST of a piece, held until it is given.
class SchemePieceReply final : public PieceReply {
 public:
  // Takes its own reference on the request, so it can still be answered after the scheme handler
  // has returned.
  explicit SchemePieceReply(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  SchemePieceReply(const SchemePieceReply&) = delete;
  SchemePieceReply& operator=(const SchemePieceReply&) = delete;
  ~SchemePieceReply() override { g_object_unref(request_); }
  void accepted() override { respond_text(request_, 202, ""); }
  void refused(std::string error) override {
    // The refusal text goes out as the JSON body with status 422; accepted sends an empty 202.
    respond(request_, 422, "application/json", Bytes(error.begin(), error.end()));
  }

 private:
  WebKitURISchemeRequest* request_;
};

// A header's unsigned decimal number, or nothing.
std::optional<std::uint64_t> header_number(SoupMessageHeaders* headers, std::string_view name) {
  const char* text = soup_message_headers_get_one(headers, std::string(name).c_str());
  if (text == nullptr) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, value);
  // from_chars takes no sign or spaces, so "-1", "+5", "12 " and values above 2^64-1 all give
  // nothing.
  if (ec != std::errc() || stop != end || stop == text) return std::nullopt;
  return value;
}

// What a piece's headers say about it.
BridgeRouter::PieceHeaders piece_headers(WebKitURISchemeRequest* request) {
  BridgeRouter::PieceHeaders piece;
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

}  // namespace

bool shows_app_page(WebKitWebView* view) {
  const char* uri = view == nullptr ? nullptr : webkit_web_view_get_uri(view);
  return uri != nullptr && is_app_uri(uri);
}

void AppScheme::register_on(WebKitWebContext* web_context) {
  const std::string scheme(kAppScheme);
  // `this` is passed without a destroy notify, so the AppScheme must outlive the context's use of
  // the scheme.
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<AppScheme*>(self)->handle(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void AppScheme::handle(WebKitURISchemeRequest* request) {
  // A request from any view other than view_ is refused before its path is read.
  if (webkit_uri_scheme_request_get_web_view(request) != view_) {
    respond_text(request, 403, "forbidden");
    return;
  }
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The invoke path does its own method check in handle_piece, ahead of the GET/HEAD rule below.
  if (path == kInvokePath) {
    handle_piece(request);
    return;
  }
  // A request with no method is served like a GET.
  if (method != nullptr && g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    respond_text(request, 405, "method not allowed");
    return;
  }
  AssetResponse asset = serve_asset(context_, path);
  respond(request, asset.status, asset.mime_type, std::move(asset.body), asset.headers);
}

void AppScheme::handle_piece(WebKitURISchemeRequest* request) {
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    respond_text(request, 405, "method not allowed");
    return;
  }
  BridgeRouter::PieceHeaders headers = piece_headers(request);
  // Another page's pieces belong to no call of the app's.
  if (!shows_app_page(view_)) headers.ticket.reset();
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // The reader fills the whole span, or as much as the body holds, and reports 0 bytes when there
  // is no body.
  router_.piece(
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
  // This function's reference to the stream is dropped as soon as piece returns; the reader holds
  // no reference of its own.
  if (body != nullptr) g_object_unref(body);
}

}  // namespace zk::shell
