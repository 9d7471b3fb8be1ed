// The page-side bridge of the test host: the same window.__ZANDELL__ interface the program's shell
// offers, over fetch() to POST /invoke instead of the web view's message channel.
#pragma once

#include <string>
#include <string_view>

namespace zk::test_host {

inline constexpr std::string_view kBridgePath = "/__zandell_host/bridge.js";

std::string_view bridge_script();

// index.html with a <script> tag loading the bridge placed before every script of the page.
std::string inject_bridge(std::string_view index_html);

}  // namespace zk::test_host
