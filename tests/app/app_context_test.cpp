/*
 * Checks what build_app_context produces. With empty assets it yields one main window with fixed
 * size limits and no system frame, the product identity and package metadata, a 32-pixel default
 * icon and no content-security policy. Any assets it is given come through unchanged.
 */
#include "app/app_context.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(AppContext, OneFramelessCentredWindowOfTheProgramsSize) {
  // Empty braces give default-constructed assets.
  const shell::AppContext context = build_app_context({});
  ASSERT_EQ(context.windows.size(), 1u);
  const shell::WindowConfig& window = context.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Kestrova Zandell");
  EXPECT_EQ(window.width, 1120);
  EXPECT_EQ(window.height, 760);
  EXPECT_EQ(window.min_width, 860);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_TRUE(window.center);
  // Frameless: the window has no system decorations.
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
  EXPECT_TRUE(window.visible && window.focus);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.always_on_top);
  EXPECT_EQ(window.theme, shell::Theme::kFollowSystem);
}

TEST(AppContext, IdentityPackageAndIcon) {
  const shell::AppContext context = build_app_context({});
  EXPECT_EQ(context.identity.product_name, "Kestrova Zandell");
  EXPECT_EQ(context.identity.version, "1.0.0");
  EXPECT_EQ(context.identity.identifier, "com.kestrova.zandell");
  EXPECT_EQ(context.package.name, "Kestrova Zandell");
  EXPECT_EQ(context.package.version.major, 1);
  EXPECT_EQ(context.package.version.minor, 0);
  EXPECT_EQ(context.package.version.patch, 0);
  EXPECT_EQ(context.package.authors, "zandell");
  EXPECT_EQ(context.package.description, "Kestrova Zandell - 轻量个人资料管理软件");
  EXPECT_EQ(context.package.package_name, "kestrova-zandell");
  EXPECT_EQ(context.default_icon.width, 32);
  EXPECT_EQ(context.default_icon.height, 32);
  // 32 × 32 pixels at 4 bytes each (RGBA) gives 4096 bytes.
  EXPECT_EQ(context.default_icon.rgba.size(), 4096u);
  // The context itself sets no content-security policy.
  EXPECT_FALSE(context.security.csp.has_value());
}

TEST(AppContext, KeepsTheAssetsItWasGiven) {
  // The assets have an empty first member and one script hash, and only the hash list is checked
  // to come back as given.
  const shell::AppContext context = build_app_context(
      shell::Assets{{}, {"'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"}});
  EXPECT_EQ(context.assets.script_hashes,
            std::vector<std::string>{"'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"});
}

}  // namespace
}  // namespace zk
