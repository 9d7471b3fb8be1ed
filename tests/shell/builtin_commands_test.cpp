/*
 * Tests the shell's built-in command handling: the permission table built from the app context
 * admits only the permitted command names, and only for the window labelled "main". Window
 * patterns match as globs. `run_builtin_command` turns a request into a JSON answer and reaches
 * the fake window or link opener only after the permission, label and argument checks pass.
 * FakeWindow and FakeLinks record what actually ran, so each test can read it back. Error answers
 * arrive as JSON strings, which is why the expected texts carry their own quotes and escapes.
 */
#include "shell/builtin_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/app_context.h"
#include "shell/permissions.h"

namespace zk::shell {
namespace {

// Each method records its own name in `calls`, in call order, so a test can compare the list
// against exactly one expected action.
class FakeWindow final : public WindowControl {
 public:
  std::string_view label() const override { return "main"; }
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  void close() override { calls.push_back("close"); }
  void set_focus() override { calls.push_back("set_focus"); }
  Status start_dragging() override {
    calls.push_back("start_dragging");
    // The call is recorded before the refusal, so a refused drag still shows up in `calls`.
    if (!button_held) return fail("start dragging failed: the primary button is not pressed");
    return {};
  }
  bool button_held = true;
  std::vector<std::string> calls;
};

class FakeLinks final : public LinkOpener {
 public:
  Status open_link(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  std::vector<std::string> opened;
};

// The table is built once, on first use, and shared by every test; PermittedButUnknownIsNotFound
// changes a copy so that the shared table stays as built.
const PermissionTable& program_permissions() {
  static const PermissionTable table = build_app_context({}).permissions;
  return table;
}

class BuiltinCommands : public ::testing::Test {
 protected:
  // The default arguments name "main", the only label FakeWindow answers to.
  calls::InvokeResponse call(std::string name, std::string args = R"({"label":"main"})") {
    calls::InvokeRequest request{.name = std::move(name), .args_json = std::move(args)};
    // The links are passed by pointer; ShellOpenNeedsTheShellPlugin passes nullptr to stand for a
    // program without the shell plugin.
    return run_builtin_command(BuiltinTarget{program_permissions(), window, &links}, request);
  }
  FakeWindow window;
  FakeLinks links;
};

TEST(Permissions, AdmitExactlyThePermittedNamesForMain) {
  const auto& table = program_permissions();
  // Equal sizes mean the table holds no command beyond the permitted list.
  EXPECT_EQ(table.size(), kPermittedShellCommands.size());
  for (auto name : kPermittedShellCommands) {
    // The label must match exactly: "main2" and the empty label are refused like "other".
    EXPECT_TRUE(check_permission(table, name, "main")) << name;
    EXPECT_FALSE(check_permission(table, name, "other")) << name;
    EXPECT_FALSE(check_permission(table, name, "main2")) << name;
    EXPECT_FALSE(check_permission(table, name, "")) << name;
  }
  // These are near misses of permitted names: a trailing space, a capital letter, an empty command
  // part, a bare prefix and an extra "|" segment. Each gets the same refusal text as an unrelated
  // command.
  for (std::string_view name :
       {"plugin:window|set_title", "plugin:window|set_size", "plugin:window|destroy",
        "plugin:window|show", "plugin:shell|execute", "plugin:shell|spawn", "plugin:fs|read_file",
        "plugin:window|close ", "plugin:window|Close", "plugin:window|", "plugin:", "plugin:shell",
        "plugin:shell|open|x"}) {
    const Status refused = check_permission(table, name, "main");
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), std::string(name) +
                                   " not allowed on window \"main\": the command is not in the "
                                   "window's permitted commands");
  }
}

TEST(Permissions, WindowPatternsAreGlobs) {
  struct Case {
    std::string_view pattern, label;
    bool matches;
  };
  // "*" matches even the empty label and "?" stands for exactly one character. An empty pattern
  // matches only the empty label, and "a*b*c" fails unless the label ends in "c".
  for (const Case& c :
       {Case{"main", "main", true}, Case{"main", "mainx", false}, Case{"main", "mai", false},
        Case{"*", "anything", true}, Case{"*", "", true}, Case{"ma*", "main", true},
        Case{"m?in", "main", true}, Case{"m?in", "min", false}, Case{"*n", "main", true},
        Case{"a*b*c", "aXXbYYc", true}, Case{"a*b*c", "aXXbYY", false}, Case{"", "", true},
        Case{"", "main", false}}) {
    EXPECT_EQ(window_pattern_matches(c.pattern, c.label), c.matches)
        << c.pattern << " / " << c.label;
  }
}

TEST_F(BuiltinCommands, WindowCommandsReachTheWindow) {
  struct Case {
    std::string name, action;
  };
  // `internal_toggle_maximize` reaches the same window action as `toggle_maximize`.
  for (const Case& c :
       {Case{"plugin:window|minimize", "minimize"},
        Case{"plugin:window|toggle_maximize", "toggle_maximize"},
        Case{"plugin:window|internal_toggle_maximize", "toggle_maximize"},
        Case{"plugin:window|close", "close"}, Case{"plugin:window|set_focus", "set_focus"},
        Case{"plugin:window|start_dragging", "start_dragging"}}) {
    // Cleared on each pass so that every case must produce exactly its one action.
    window.calls.clear();
    const calls::InvokeResponse response = call(c.name);
    EXPECT_TRUE(response.ok) << c.name << " " << response.json;
    // A window command that succeeds answers with the JSON value null.
    EXPECT_EQ(response.json, "null");
    EXPECT_EQ(window.calls, std::vector<std::string>{c.action}) << c.name;
  }
  // The label is optional: the calling window is meant.
  EXPECT_TRUE(call("plugin:window|minimize", "{}").ok);
}

TEST_F(BuiltinCommands, RefusalsRunNothing) {
  struct Case {
    std::string name, args, error;
  };
  // The cases are a refused permission, an unknown label, a label that is not a string, and
  // arguments that do not parse as JSON. None of them may touch the window.
  for (const Case& c : {
           Case{"plugin:window|set_title", R"({"label":"main","value":"x"})",
                "\"plugin:window|set_title not allowed on window \\\"main\\\": the command is not "
                "in the window's permitted commands\""},
           Case{"plugin:window|close", R"({"label":"other"})", "\"window not found: other\""},
           Case{"plugin:window|close", R"({"label":5})",
                "\"invalid args `label`: expected a string\""},
           Case{"plugin:window|close", "not json", "\"invalid args: the arguments are not JSON\""},
       }) {
    window.calls.clear();
    const calls::InvokeResponse response = call(c.name, c.args);
    EXPECT_FALSE(response.ok) << c.name;
    EXPECT_EQ(response.json, c.error) << c.name;
    EXPECT_TRUE(window.calls.empty()) << c.name;
  }
}

TEST_F(BuiltinCommands, DraggingWithoutAHeldButtonIsRefused) {
  window.button_held = false;
  const calls::InvokeResponse response = call("plugin:window|start_dragging");
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.json, "\"start dragging failed: the primary button is not pressed\"");
}

// With set_title added to the copied table, the permission check passes but no handler exists, so
// the answer is "not found" rather than a refusal.
TEST_F(BuiltinCommands, PermittedButUnknownIsNotFound) {
  PermissionTable table = program_permissions();
  table["plugin:window|set_title"] = {"main"};
  calls::InvokeRequest request{.name = "plugin:window|set_title", .args_json = "{}"};
  const calls::InvokeResponse response =
      run_builtin_command(BuiltinTarget{table, window, &links}, request);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.json, "\"Command plugin:window|set_title not found\"");
}

// The scheme is matched without regard to case, so the upper-case HTTPS link is accepted.
TEST_F(BuiltinCommands, ShellOpenTakesOnlyWebAndMailLinks) {
  for (std::string_view uri : {"https://example.org/about", "http://example.org",
                               "mailto:someone@example.org", "HTTPS://EXAMPLE.ORG/x"}) {
    const calls::InvokeResponse response =
        call("plugin:shell|open", R"({"path":")" + std::string(uri) + "\"}");
    EXPECT_TRUE(response.ok) << uri << " " << response.json;
  }
  // All four accepted links reached the opener.
  EXPECT_EQ(links.opened.size(), 4u);

  links.opened.clear();
  for (std::string_view uri :
       {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)", "tel:+100", "app://localhost/",
        "https://", "http:///path", "smb://server/share", "https://exa mple.org", "",
        "https://example.org/\\n--x"}) {
    const calls::InvokeResponse response =
        call("plugin:shell|open", R"({"path":")" + std::string(uri) + "\"}");
    EXPECT_FALSE(response.ok) << uri;
    // Every refusal begins with the same prefix, and nothing reaches the opener.
    EXPECT_TRUE(response.json.starts_with("\"refused to open ")) << uri << " " << response.json;
  }
  EXPECT_TRUE(links.opened.empty());

  // A missing or non-string `path` is reported with both the key and the command name.
  EXPECT_EQ(call("plugin:shell|open", "{}").json,
            "\"invalid args `path` for command `open`: missing required key path\"");
  EXPECT_EQ(call("plugin:shell|open", R"({"path":1})").json,
            "\"invalid args `path` for command `open`: expected a string\"");
}

// With no link opener, `plugin:shell|open` is answered as an unknown command, even though it is
// permitted.
TEST_F(BuiltinCommands, ShellOpenNeedsTheShellPlugin) {
  calls::InvokeRequest request{.name = "plugin:shell|open",
                               .args_json = R"({"path":"https://x.org"})"};
  const calls::InvokeResponse response =
      run_builtin_command(BuiltinTarget{program_permissions(), window, nullptr}, request);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.json, "\"Command plugin:shell|open not found\"");
}

}  // namespace
}  // namespace zk::shell
