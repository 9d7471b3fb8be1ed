/*
 * Builds the page and relay scripts from their built-in sources by putting JavaScript literals in
 * place of quoted placeholders: text goes through JSON encoding, which gives a valid string
 * literal, and the link flag goes as a bare boolean.
 */
#include "shell/bridge/scripts.h"

#include <nlohmann/json.hpp>

namespace zk::shell {

// scripts/page_bridge.js and relay.js as the build filled them in.
extern const std::string_view kPageBridgeSource;
extern const std::string_view kRelaySource;

namespace {

std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// Puts `value` (a JavaScript literal) in place of each quoted '@name@'.
void fill(std::string& script, std::string_view name, std::string_view value) {
  const std::string placeholder = "'@" + std::string(name) + "@'";
  // The search resumes past the inserted value, so a value holding the placeholder is not filled
  // again; a placeholder at 10 replaced by a 6-byte value resumes at 16.
  for (auto at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at + value.size())) {
    script.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string page_bridge_script(std::string_view window_label) {
  std::string script(kPageBridgeSource);
  fill(script, "label", js_string(window_label));
  return script;
}

std::string relay_script(std::string_view invoke_key, std::string_view window_label,
                         bool open_links) {
  std::string script(kRelaySource);
  fill(script, "key", js_string(invoke_key));
  fill(script, "openLinks", open_links ? "true" : "false");
  fill(script, "label", js_string(window_label));
  return script;
}

}  // namespace zk::shell
