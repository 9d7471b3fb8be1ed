/*
 * Serves the embedded front end by path and checks whether a URI is the app's own origin. A
 * request is answered by a linear search of the embedded files, then decompression, then headers,
 * with a content security policy added only to HTML. Failures become short plain-text answers: 404
 * for unknown paths and for bridge paths, 500 for a file that does not decompress.
 */
#include "shell/asset_server.h"

#include <glib.h>

namespace zk::shell {
namespace {

// Linear scan by exact path; the first match wins, and nullptr means no file has that path.
const EmbeddedFile* find_file(const Assets& assets, std::string_view path) {
  for (const auto& file : assets.files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

AssetResponse text_response(int status, std::string_view text) {
  // Error answers set only status, type and body: `headers` stays empty, so they carry no nosniff
  // header.
  AssetResponse response;
  response.status = status;
  response.mime_type = "text/plain; charset=utf-8";
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  // A string that does not parse as a URI is never the app's own.
  if (parsed == nullptr) return false;
  const bool ok = g_strcmp0(g_uri_get_scheme(parsed), kAppScheme.data()) == 0 &&
                  g_strcmp0(g_uri_get_host(parsed), "localhost") == 0 &&
                  g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

std::string default_content_security_policy(const std::vector<std::string>& script_hashes) {
  std::string scripts = "'self'";
  for (const auto& hash : script_hashes) scripts += " " + hash;
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
         "connect-src 'self'; media-src 'self' data: blob:; object-src 'none'; "
         "frame-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

AssetResponse serve_asset(const AppContext& context, std::string_view path) {
  // An empty path or "/" becomes the index page.
  if (path.empty() || path == "/") path = "/index.html";
  // Bridge paths are refused before the lookup, so an embedded file stored under that prefix is
  // never served.
  if (path.starts_with(kBridgePathPrefix)) return text_response(404, "not found");
  const EmbeddedFile* file = find_file(context.assets, path);
  if (file == nullptr) return text_response(404, "not found");
  auto bytes = decompress(*file);
  if (!bytes) return text_response(500, "embedded file damaged");

  AssetResponse response;
  response.mime_type = std::string(file->mime_type);
  response.body = std::move(*bytes);
  response.headers.emplace_back("Content-Type", response.mime_type);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Only HTML gets a policy, and a configured one replaces the default whole rather than adding to
  // it.
  if (response.mime_type.starts_with("text/html")) {
    response.headers.emplace_back("Content-Security-Policy",
                                  context.security.csp.value_or(default_content_security_policy(
                                      context.assets.script_hashes)));
  }
  return response;
}

}  // namespace zk::shell
