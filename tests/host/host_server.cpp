/*
 * Serves the test host's HTTP routes with libsoup: every request goes through handle, which first
 * asks refusal whether its Host, Origin and body type are acceptable. It then routes POST /invoke
 * to the real command dispatcher, POST /dialogs to the scripted dialog queue and GET /opened to
 * the opener's record. Any other GET or HEAD is answered from the embedded front-end files. Every
 * reply goes out through respond, which marks it uncacheable. refusal compares the Host header
 * against the port that listen records, so until listen succeeds port_ is 0 and every request is
 * refused.
 */
#include "host_server.h"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "app/dispatcher.h"
#include "app/replies.h"
#include "bridge_script.h"
#include "common/utf8.h"
#include "format/byte_list_args.h"
#include "format/json_string.h"
#include "invoke_body.h"
#include "shell/embedded_files.h"

namespace zk::test_host {
namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

// The shell's built-in commands the page may call; the host has no window, so they do nothing.
constexpr std::array<std::string_view, 6> kPluginCommands = {
    "plugin:window|minimize",       "plugin:window|toggle_maximize",          "plugin:window|close",
    "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize", "plugin:shell|open",
};

// Hands the text to the response without copying it again (replies may be large).
void respond(SoupServerMessage* msg, int status, const char* type, std::string body) {
  soup_server_message_set_status(msg, status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(headers, type, nullptr);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  // The body is moved to the heap and owned by the GBytes, whose free function deletes it once
  // libsoup drops its last reference; the unref below only releases this function's reference.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
  g_bytes_unref(bytes);
}

// Error replies carry the text as JSON, produced by app::json_string, under the same JSON content
// type as successful replies.
void respond_error(SoupServerMessage* msg, int status, std::string_view text) {
  respond(msg, status, kJsonType, app::json_string(text));
}

}  // namespace

HostServer::HostServer(calls::AppHandle& app, ScriptedFileDialogs& dialogs,
                       RecordingFileOpener& opener)
    : app_(app),
      dialogs_(dialogs),
      opener_(opener),
      server_(soup_server_new("server-header", "zandell-test-host", nullptr)) {
  // A null path registers this handler for every path, with this object as user data, so the
  // object must stay at one address while the server lives; copying is deleted for that reason.
  soup_server_add_handler(server_, nullptr, &HostServer::on_request, this, nullptr);
}

HostServer::~HostServer() {
  // Stops listening and closes connections before the last reference goes, so no callback can
  // reach a destroyed HostServer.
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

Result<int> HostServer::listen(int port) {
  GError* error = nullptr;
  // Binds only to the IPv4 loopback address, so the server cannot be reached from other machines.
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  g_object_unref(loopback);
  const gboolean ok =
      soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  if (!ok) {
    std::string text = error ? error->message : "listen failed";
    g_clear_error(&error);
    return fail(text);
  }
  // With port 0 the system picks a free port, so the real one is read back from the first URI the
  // server reports; with no URIs the result stays 0.
  int bound = 0;
  GSList* uris = soup_server_get_uris(server_);
  if (uris != nullptr) bound = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  port_ = bound;
  return bound;
}

void HostServer::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                            gpointer self) {
  static_cast<HostServer*>(self)->handle(msg, path);
}

// The host drives a real vault, so only its own pages and local test programs may talk to it: a
// page of another site in a browser on this machine can send "simple" cross-origin requests
// (and, through DNS rebinding, reach 127.0.0.1 under another name), but it cannot make them carry
// this host's own Host and Origin, nor a JSON body type, without a preflight we never answer.
std::optional<std::pair<int, std::string>> HostServer::refusal(SoupServerMessage* msg,
                                                               std::string_view method) const {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const std::string authority = "127.0.0.1:" + std::to_string(port_);
  const char* host = soup_message_headers_get_one(headers, "Host");
  if (host == nullptr || host != authority) {
    return std::pair{403, std::string("request refused: Host must be ") + authority};
  }
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  // A request with no Origin header, as from a command-line client or test program, passes this
  // check.
  if (origin != nullptr && origin != "http://" + authority) {
    return std::pair{403, std::string("request refused: cross-origin request")};
  }
  if (method == "POST") {
    // libsoup returns the media type without its parameters, so "application/json; charset=utf-8"
    // passes, and the comparison ignores case.
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    if (type == nullptr || g_ascii_strcasecmp(type, "application/json") != 0) {
      return std::pair{415, std::string("request refused: the body must be application/json")};
    }
  }
  return std::nullopt;
}

void HostServer::handle(SoupServerMessage* msg, const char* path) {
  const std::string_view method = soup_server_message_get_method(msg);
  const std::string_view route = path;
  // The checks run before routing, so they cover asset requests as well as POSTs.
  if (auto refused = refusal(msg, method)) {
    return respond_error(msg, refused->first, refused->second);
  }
  if (method == "POST" && (route == "/invoke" || route == "/dialogs")) {
    // Flattening joins the received chunks into one buffer; an empty body may give a null pointer,
    // which is replaced by an empty view.
    GBytes* flat = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(flat, &size));
    const std::string_view body(data == nullptr ? "" : data, size);
    if (route == "/invoke") {
      handle_invoke(msg, body);
    } else {
      handle_dialogs(msg, body);
    }
    // Released only after the handler returns, because body points into this buffer.
    g_bytes_unref(flat);
    // The request body may be large; it is not needed once answered.
    soup_message_body_truncate(soup_server_message_get_request_body(msg));
    return;
  }
  if (method == "GET" && route == "/opened") return handle_opened(msg);
  if (method == "GET" || method == "HEAD") return handle_asset(msg, route);
  // Any other method, and POST to any other path, gets 405.
  respond_error(msg, 405, "method not allowed");
}

void HostServer::handle_invoke(SoupServerMessage* msg, std::string_view body) {
  auto split = split_invoke_body(body);
  if (!split) return respond_error(msg, 400, "bad invoke body: " + split.error());

  // Plugin commands are checked after the body is split, so a malformed body still gets 400 even
  // when it names one of them.
  for (std::string_view plugin : kPluginCommands) {
    if (split->cmd == plugin) return respond(msg, 200, kJsonType, "null");
  }
  calls::InvokeRequest request;
  request.name = std::move(split->cmd);
  request.args_json = std::move(split->args_json);
  carry_byte_list_in_binary(request.args_json, request.binary_args);
  auto response = dispatch_command(app_, request);
  // An empty result means no command has that name; a command that ran but failed still sends its
  // JSON, with status 422.
  if (!response) {
    return respond_error(msg, 404, "Command " + request.name + " not found");
  }
  respond(msg, response->ok ? 200 : 422, kJsonType, std::move(response->json));
}

void HostServer::handle_dialogs(SoupServerMessage* msg, std::string_view body) {
  // Parsing without exceptions turns malformed text into a value that is not an array, so it is
  // answered with 400 like any other wrong shape.
  const auto answers = nlohmann::json::parse(body, nullptr, false);
  if (!answers.is_array()) {
    return respond_error(msg, 400, "expected a JSON array of path strings or null");
  }
  // Every entry is checked before any is queued, so a rejected request leaves the dialog queue
  // unchanged.
  for (const auto& answer : answers) {
    if (!answer.is_string() && !answer.is_null()) {
      return respond_error(msg, 400, "expected a JSON array of path strings or null");
    }
  }
  for (const auto& answer : answers) {
    if (answer.is_null()) {
      dialogs_.queue(std::nullopt);
    } else {
      dialogs_.queue(std::filesystem::path(answer.get<std::string>()));
    }
  }
  respond(msg, 200, kJsonType, "null");
}

void HostServer::handle_opened(SoupServerMessage* msg) {
  std::string out = "[";
  // The reply is a JSON array of every path opened so far, in order; utf8_lossy keeps a name that
  // is not valid UTF-8 from breaking the JSON.
  for (std::size_t i = 0; i < opener_.opened().size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, utf8_lossy(opener_.opened()[i].string()));
  }
  out += ']';
  respond(msg, 200, kJsonType, std::move(out));
}

void HostServer::handle_asset(SoupServerMessage* msg, std::string_view path) {
  if (path == kBridgePath) {
    return respond(msg, 200, "text/javascript; charset=utf-8", std::string(bridge_script()));
  }
  // "/" is served as index.html, so it gets the bridge injected too.
  const std::string_view file_path = path == "/" ? "/index.html" : path;
  const shell::EmbeddedFile* file = shell::find_embedded_file(file_path);
  if (file == nullptr) return respond_error(msg, 404, "not found");
  auto bytes = shell::decompress(*file);
  // A file that is listed but cannot be decompressed gets 500 rather than 404.
  if (!bytes) return respond_error(msg, 500, "damaged embedded file");
  std::string content(bytes->begin(), bytes->end());
  if (file_path == "/index.html") content = inject_bridge(content);
  // The MIME type is copied into a std::string only to get a null-terminated pointer; the
  // temporary lives until respond returns.
  respond(msg, 200, std::string(file->mime_type).c_str(), std::move(content));
}

}  // namespace zk::test_host
