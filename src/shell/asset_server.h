// Answers the web view's requests for the app's own origin (app://localhost/) from the embedded
// front end. Pure lookup with no WebKit in sight, so it is tested directly; the scheme handler
// turns an answer into a WebKit response.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "shell/bridge/protocol.h"
#include "shell/context.h"

namespace zk::shell {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

struct AssetResponse {
  int status = 200;
  std::string mime_type;
  Bytes body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Whether `uri` lies inside the app's own origin, the only place the web view may go.
bool is_app_uri(std::string_view uri);

// The policy served with every page when the configuration sets none: nothing but the app's
// own origin, the allowed script hashes, inline styles (the component kit sets some), and data
// or blob images for attachment previews.
std::string default_content_security_policy(const std::vector<std::string>& script_hashes);

// The embedded file for `path` ("/" means "/index.html"), or a 404 with a short text.
AssetResponse serve_asset(const AppContext& context, std::string_view path);

}  // namespace zk::shell
