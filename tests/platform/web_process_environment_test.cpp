/*
 * Tests that prepare_web_process_environment sets Malloc=1 and a GLIBC_TUNABLES hugetlb setting in
 * this process for the web engine, while a context from new_user_launch_context leaves them out of
 * programs the user opens. A value the user had already set for GLIBC_TUNABLES is kept and passed
 * on.
 */
#include "platform/web_process_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zk::platform {
namespace {

// What a program opened through the context would find under `name`.
std::optional<std::string> launched_with(const char* name) {
  // Reads the environment the context would give a launched program, then frees both the list and
  // the context.
  GAppLaunchContext* context = new_user_launch_context();
  gchar** environment = g_app_launch_context_get_environment(context);
  const gchar* value = g_environ_getenv(environment, name);
  std::optional<std::string> found = value ? std::optional<std::string>(value) : std::nullopt;
  g_strfreev(environment);
  g_object_unref(context);
  return found;
}

class WebProcessEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are saved and cleared before each test and restored afterwards, so the
    // process environment is left as it was found.
    for (const char* name : {"Malloc", "GLIBC_TUNABLES"}) {
      if (const char* value = g_getenv(name)) saved_.emplace_back(name, value);
      g_unsetenv(name);
    }
  }
  void TearDown() override {
    g_unsetenv("Malloc");
    g_unsetenv("GLIBC_TUNABLES");
    for (const auto& [name, value] : saved_) g_setenv(name.c_str(), value.c_str(), TRUE);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(WebProcessEnvironment, WebKitGetsTheSettingsAndTheUsersProgramsDoNot) {
  prepare_web_process_environment();
  EXPECT_STREQ(g_getenv("Malloc"), "1");
  EXPECT_STREQ(g_getenv("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=1");
  // Present in this process but absent from the launch environment.
  EXPECT_EQ(launched_with("Malloc"), std::nullopt);
  EXPECT_EQ(launched_with("GLIBC_TUNABLES"), std::nullopt);
}

TEST_F(WebProcessEnvironment, AUsersOwnSettingStaysAndGoesOnToTheirPrograms) {
  g_setenv("GLIBC_TUNABLES", "glibc.malloc.check=3", TRUE);
  prepare_web_process_environment();
  EXPECT_STREQ(g_getenv("GLIBC_TUNABLES"), "glibc.malloc.check=3");
  EXPECT_EQ(launched_with("GLIBC_TUNABLES"), "glibc.malloc.check=3");
}

}  // namespace
}  // namespace zk::platform
