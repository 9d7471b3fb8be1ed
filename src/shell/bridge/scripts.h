// The scripts the shell injects into the app's own top frame, from src/shell/bridge/scripts with
// the protocol's values (protocol.h) filled in at build time and the run's own here.
//
// The page world gets only `window.__ZANDELL__` = { label, invoke(cmd, args) -> Promise }, which
// hands each call to the relay through DOM events. The relay lives in an isolated script world
// the page cannot reach: it alone holds the invoke key and the message handlers, carries calls
// and uploads to the shell and their answers back, and runs the drag-region and link scripts.
#pragma once

#include <string>
#include <string_view>

namespace zk::shell {

inline constexpr std::string_view kDragRegionAttribute = "data-zandell-drag-region";

std::string page_bridge_script(std::string_view window_label);

// `open_links`: also route clicks on target="_blank" web and mail links to "plugin:shell|open".
std::string relay_script(std::string_view invoke_key, std::string_view window_label,
                         bool open_links);

}  // namespace zk::shell
