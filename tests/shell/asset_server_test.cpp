#include "shell/asset_server.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/app_context.h"
#include "shell/embedded_files.h"

namespace zk::shell {
namespace {

namespace fs = std::filesystem;

fs::path ui_dist() {
  const char* build = std::getenv("ZK_BUILD_DIR");
  return fs::path(build ? build : "build") / "ui-dist";
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a missing file gives an empty Bytes.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Returns the first header with exactly this name, or an empty string when none matches.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

AppContext program_context() {
  // Builds the context as the program does, from the embedded files and the one allowed script
  // hash.
  return build_app_context(Assets{embedded_files(), {std::string(embedded_script_hash())}});
}

TEST(AssetServer, ServesEveryBuiltFileByteForByte) {
  ASSERT_TRUE(fs::exists(ui_dist() / "index.html")) << ui_dist();
  const AppContext context = program_context();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ui_dist())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // "/" plus the path relative to ui-dist with forward slashes; for example, ui-dist/assets/x.js
    // becomes /assets/x.js.
    const std::string path = "/" + fs::relative(entry.path(), ui_dist()).generic_string();
    const AssetResponse response = serve_asset(context, path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.body, read_file(entry.path())) << path;
  }
  // The page, its one script and its one style sheet at least.
  EXPECT_GE(files, 3u);
  // Equal counts mean nothing is embedded that the build folder lacks.
  EXPECT_EQ(embedded_files().size(), files);
}

TEST(AssetServer, RootIsTheIndexPage) {
  const AppContext context = program_context();
  EXPECT_EQ(serve_asset(context, "/").body, read_file(ui_dist() / "index.html"));
}

TEST(AssetServer, RefusesWhatIsNotEmbedded) {
  const AppContext context = program_context();
  for (std::string_view path :
       {"/missing.html", "/assets/", "/assets/../index.html", "/index.html/", "/INDEX.HTML",
        "index.html", "/__zandell__/invoke", "/assets/index.js.map", "//index.html"}) {
    // Paths match exactly. There is no folder listing, no ".." resolution, no trailing slash, no
    // case folding, no relative path and no collapsing of a double slash.
    const AssetResponse response = serve_asset(context, path);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.mime_type, "text/plain; charset=utf-8") << path;
  }
}

TEST(AssetServer, TypesFollowTheFileKind) {
  const AppContext context = program_context();
  int scripts = 0, sheets = 0;
  for (const auto& file : embedded_files()) {
    const AssetResponse response = serve_asset(context, file.path);
    // The header and the response's mime_type field must agree for every embedded file.
    EXPECT_EQ(header(response, "Content-Type"), response.mime_type);
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    if (file.path.ends_with(".js")) {
      ++scripts;
      // WebKit stalls the page on a module script of any other type.
      EXPECT_EQ(response.mime_type, "text/javascript; charset=utf-8");
    } else if (file.path.ends_with(".css")) {
      ++sheets;
      EXPECT_EQ(response.mime_type, "text/css; charset=utf-8");
    } else if (file.path.ends_with(".html")) {
      EXPECT_EQ(response.mime_type, "text/html; charset=utf-8");
    }
  }
  // The page's module and the worker that shrinks thumbnails off the page's main thread.
  EXPECT_EQ(scripts, 2);
  EXPECT_EQ(sheets, 1);
}

TEST(AssetServer, PagesCarryThePolicyWithTheScriptHash) {
  const AppContext context = program_context();
  const AssetResponse page = serve_asset(context, "/index.html");
  const std::string policy = header(page, "Content-Security-Policy");
  EXPECT_NE(policy.find("script-src 'self' " + std::string(embedded_script_hash())),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  for (const auto& file : embedded_files()) {
    // Every file that is not HTML must come back with no policy header.
    if (file.path.ends_with(".html")) continue;
    EXPECT_EQ(header(serve_asset(context, file.path), "Content-Security-Policy"), "") << file.path;
  }
}

TEST(AssetServer, ScriptHashIsTheDigestOfTheBuiltScript) {
  // The page's entry script, the one index.html loads: the worker scripts beside it are not it.
  const Bytes html = read_file(ui_dist() / "index.html");
  const std::string page(html.begin(), html.end());
  // The first src="/assets/ in the page is taken as the entry script.
  const auto src = page.find("src=\"/assets/");
  ASSERT_NE(src, std::string::npos);
  // Skips src="/ only, so the name keeps its assets/ prefix and joins under ui-dist.
  const auto name_at = src + std::string_view("src=\"/").size();
  const fs::path script = ui_dist() / page.substr(name_at, page.find('"', name_at) - name_at);
  ASSERT_EQ(script.extension(), ".js");
  const Bytes bytes = read_file(script);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  // 64 bytes hold the 44-character base64 of a 32-byte digest plus the NUL that EVP_EncodeBlock
  // writes.
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  const std::string expected = "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
  EXPECT_EQ(embedded_script_hash(), expected);
  // "'sha256-" is 8 characters, plus 44 of base64, plus the closing quote: 53.
  EXPECT_EQ(expected.size(), 53u);
}

TEST(AppUri, OnlyTheAppsOwnOriginCounts) {
  struct Case {
    std::string_view uri;
    bool inside;
  };
  // The scheme matches in any case. The host must be exactly localhost, with no port and no user
  // info, while a query and fragment are allowed.
  for (const Case& c :
       {Case{"app://localhost/index.html", true}, Case{"app://localhost/", true},
        Case{"app://localhost/assets/x.js?v=1#top", true}, Case{"APP://localhost/index.html", true},
        Case{"app://localhost:8080/index.html", false},
        Case{"app://evil.example/index.html", false},
        Case{"app://user@localhost/index.html", false}, Case{"https://localhost/index.html", false},
        Case{"about:blank", false}, Case{"file:///etc/passwd", false},
        Case{"data:text/html,hi", false}, Case{"", false}}) {
    EXPECT_EQ(is_app_uri(c.uri), c.inside) << c.uri;
  }
}

}  // namespace
}  // namespace zk::shell
