/*
 * Runs the shell's built-in plugin commands for one window: the window controls and the opening of
 * external links. run_builtin_command checks the permission first, splits the name after the
 * plugin prefix at the bar, parses the JSON arguments and dispatches on the plugin. Every outcome
 * becomes an InvokeResponse, with null on success and a JSON error string otherwise.
 */
#include "shell/builtin_commands.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "shell/bridge/call_wire.h"
#include "shell/permissions.h"

namespace zk::shell {
namespace {

using nlohmann::json;

calls::InvokeResponse null_response() { return calls::InvokeResponse{.ok = true, .json = "null"}; }

calls::InvokeResponse from_status(const Status& status) {
  return status ? null_response() : error_response(status.error());
}

// The window commands name their target window by `label`; only this window exists.
Status check_target_label(const json& args, const WindowControl& window) {
  // A missing label, or arguments that are not an object, target this window.
  if (!args.is_object() || !args.contains("label")) return {};
  const auto& label = args["label"];
  if (!label.is_string()) return fail("invalid args `label`: expected a string");
  if (label.get<std::string>() != window.label()) {
    return fail("window not found: " + label.get<std::string>());
  }
  return {};
}

calls::InvokeResponse run_window_command(std::string_view command, const json& args,
                                         WindowControl& window, const std::string& name) {
  if (auto target = check_target_label(args, window); !target) return from_status(target);
  if (command == "minimize") {
    window.minimize();
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    window.toggle_maximize();
  } else if (command == "close") {
    window.close();
  } else if (command == "set_focus") {
    window.set_focus();
  } else if (command == "start_dragging") {
    // Of these commands, only dragging returns a status, and that status becomes the answer; the
    // others always answer null.
    return from_status(window.start_dragging());
  } else {
    return error_response(not_found_text(name));
  }
  return null_response();
}

calls::InvokeResponse run_shell_command(std::string_view command, const json& args,
                                        LinkOpener* links, const std::string& name) {
  // Without a link opener, open is answered as not found, like any shell command other than open.
  if (links == nullptr || command != "open") {
    return error_response(not_found_text(name));
  }
  if (!args.is_object() || !args.contains("path")) {
    return error_response("invalid args `path` for command `open`: missing required key path");
  }
  if (!args["path"].is_string()) {
    return error_response("invalid args `path` for command `open`: expected a string");
  }
  const auto uri = args["path"].get<std::string>();
  // The link is checked before the opener ever sees it.
  if (auto allowed = check_external_link(uri); !allowed) return from_status(allowed);
  return from_status(links->open_link(uri));
}

}  // namespace

Status check_external_link(std::string_view uri) {
  const std::string text(uri);
  // GLib tolerates blanks and line breaks inside a link; a handler's argument must not hold them.
  for (unsigned char c : text) {
    // Every byte up to and including space, and DEL, is refused; bytes of 0x80 and above are left
    // to the parser.
    if (c <= 0x20 || c == 0x7f) {
      return fail("refused to open " + text + ": the link holds blanks or control characters");
    }
  }
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  if (parsed == nullptr) {
    std::string why = error ? error->message : "invalid link";
    g_clear_error(&error);
    return fail("refused to open " + text + ": " + why);
  }
  const std::string scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool web = scheme == "http" || scheme == "https";
  const bool ok = (web && host != nullptr && *host != '\0') || scheme == "mailto";
  // The scheme was copied into a std::string and the host was read before the URI is released.
  g_uri_unref(parsed);
  if (!ok) {
    return fail("refused to open " + text + ": only http, https and mailto links may be opened");
  }
  return {};
}

calls::InvokeResponse run_builtin_command(const BuiltinTarget& target,
                                          const calls::InvokeRequest& request) {
  const std::string& name = request.name;
  if (auto permitted = check_permission(target.permissions, name, target.window.label());
      !permitted) {
    return from_status(permitted);
  }
  // "plugin:<plugin>|<command>"
  const std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return error_response(not_found_text(name));
  const std::string_view plugin = rest.substr(0, bar);
  const std::string_view command = rest.substr(bar + 1);

  // The arguments are parsed only after the permission check, so the JSON of a refused call is
  // never read.
  const json args = json::parse(request.args_json, nullptr, false);
  if (args.is_discarded()) return error_response("invalid args: the arguments are not JSON");
  if (plugin == "window") return run_window_command(command, args, target.window, name);
  if (plugin == "shell") return run_shell_command(command, args, target.links, name);
  return error_response(not_found_text(name));
}

}  // namespace zk::shell
