/*
 * Tests dpapi_protect and dpapi_unprotect. The fixture unsets the session bus, so blobs go through
 * the user key file in a temporary home. A second pair of tests runs this binary again under a
 * private session bus with a keyring daemon, to cover the Secret Service store. Damaged, foreign
 * and mismatched blobs all fail with the same error text.
 */
#include "vault/dpapi.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "platform/os_random.h"
#include "platform/user_key_store.h"
#include "support/temp_home.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Store markers, found at index 5 of a blob as these tests read it.
constexpr std::uint8_t kSecretServiceStore = 1;
constexpr std::uint8_t kFileStore = 2;

// Without a session bus the file store serves; these tests never reach a real keyring.
class UserKeyProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_bus_ = bus;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    // When no bus was set before the test, the variable stays unset afterwards.
    if (saved_bus_) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_->c_str(), 1);
  }
  test::TempHome home_;
  std::optional<std::string> saved_bus_;
};

TEST_F(UserKeyProtection, FileStoreRoundTrip) {
  Bytes dek = random_bytes(32);
  auto blob = dpapi_protect(dek);
  ASSERT_TRUE(blob) << blob.error();
  ASSERT_GT(blob->size(), 6u);
  EXPECT_EQ((*blob)[5], kFileStore);
  // Protecting creates the user key file on first use.
  EXPECT_TRUE(fs::exists(platform::user_config_dir() / "user.key"));
  auto opened = dpapi_unprotect(*blob);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, SecretBytes(dek));
  EXPECT_NE(*dpapi_protect(dek), *blob);  // fresh nonce each time
}

TEST_F(UserKeyProtection, BlobOfAnotherUserKeyFailsToOpen) {
  auto blob = dpapi_protect(random_bytes(32));
  ASSERT_TRUE(blob);
  {
    test::TempHome other_user;  // another account: its own, different user key
    ASSERT_TRUE(dpapi_protect(random_bytes(32)));
    // The nested home points the config folder elsewhere, so the first blob meets a different user
    // key there.
    EXPECT_EQ(dpapi_unprotect(*blob).error(), "DPAPI 解密失败");
  }
  // Leaving the scope restores the environment, and with it the first user key.
  EXPECT_TRUE(dpapi_unprotect(*blob));
}

TEST_F(UserKeyProtection, DamagedOrForeignBlobsFail) {
  auto blob = dpapi_protect(random_bytes(32)).value();
  Bytes flipped = blob;
  flipped.back() ^= 1;
  Bytes service = blob;
  service[5] = kSecretServiceStore;  // the service is not reachable here
  Bytes unknown_store = blob;
  unknown_store[5] = 9;
  // Empty input, the first six bytes alone, a flipped last byte, a marker switched to the keyring,
  // an unknown marker, and random bytes.
  const Bytes cases[] = {
      {}, Bytes(blob.begin(), blob.begin() + 6), flipped, service, unknown_store, random_bytes(80)};
  for (const Bytes& c : cases) EXPECT_EQ(dpapi_unprotect(c).error(), "DPAPI 解密失败");
}

TEST_F(UserKeyProtection, MissingUserKeyIsNotInventedOnUnprotect) {
  auto blob = dpapi_protect(random_bytes(32)).value();
  fs::remove(platform::user_config_dir() / "user.key");
  EXPECT_EQ(dpapi_unprotect(blob).error(), "DPAPI 解密失败");
  EXPECT_FALSE(fs::exists(platform::user_config_dir() / "user.key"));
}

TEST_F(UserKeyProtection, UnusableConfigFolderFailsToProtect) {
  // A regular file standing where the config folder should be leaves no place to create the user
  // key file.
  std::ofstream(home_.root() / "not-a-folder") << "x";
  ::setenv("XDG_CONFIG_HOME", (home_.root() / "not-a-folder").c_str(), 1);
  EXPECT_EQ(dpapi_protect(random_bytes(32)).error(), "DPAPI 加密失败");
}

// The Secret Service path, against a real gnome-keyring in a private session bus: the test
// runs this program again under dbus-run-session, where SecretServiceSession does the work.
TEST(SecretServiceStore, WorksInAKeyringSession) {
  // command -v exits non-zero for a missing program, so if either program is absent the test is
  // skipped.
  if (std::system("command -v dbus-run-session >/dev/null && "
                  "command -v gnome-keyring-daemon >/dev/null") != 0) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon not installed";
  }
  test::TempHome home;
  // Runs this very binary again through /proc/<pid>/exe, filtered to the session test, with
  // ZK_KEYRING_SESSION marking the run; timeout stops a hung child after 120 seconds, and all
  // output goes to a log in the home.
  std::string command = "ZK_KEYRING_SESSION=1 timeout 120 dbus-run-session -- /proc/" +
                        std::to_string(::getpid()) +
                        "/exe --gtest_filter='SecretServiceSession.*' >" +
                        (home.root() / "child.log").string() + " 2>&1";
  int rc = std::system(command.c_str());
  std::ifstream log(home.root() / "child.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  // The child prints this marker when its daemon never came up; the test treats that as a skip,
  // not a failure.
  if (text.find("cannot start keyring") != std::string::npos) {
    GTEST_SKIP() << "no keyring could be started here:\n" << text;
  }
  EXPECT_EQ(rc, 0) << text;
  // Exactly one test must have passed in the child, so a skip there does not count as success.
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

TEST(SecretServiceSession, ProtectsWithTheKeyringAndKeepsFileBlobsReadable) {
  if (std::getenv("ZK_KEYRING_SESSION") == nullptr) {
    GTEST_SKIP() << "runs only inside SecretServiceStore's keyring session";
  }
  test::TempHome home;
  Bytes dek = random_bytes(32);
  // The fresh session bus has no keyring yet, so the first blob goes to the file store.
  ASSERT_FALSE(platform::secret_service_available());
  auto file_blob = dpapi_protect(dek).value();
  ASSERT_EQ(file_blob[5], kFileStore);

  // Opened for writing so that the password reaches the daemon's standard input, which --unlock
  // reads.
  FILE* daemon = ::popen("gnome-keyring-daemon --unlock --components=secrets >/dev/null", "w");
  ASSERT_NE(daemon, nullptr);
  std::fputs("test-password", daemon);
  int daemon_status = ::pclose(daemon);
  // The daemon claims its bus name shortly after it detaches.
  bool up = false;
  // Checks up to 100 times, 50 ms apart, which is about five seconds.
  for (int i = 0; i < 100 && daemon_status == 0 && !up; ++i) {
    up = platform::secret_service_available();
    if (!up) ::usleep(50000);
  }
  if (!up) {
    // Printed to standard output so that the parent finds it in the child's log.
    std::printf("cannot start keyring (status %d)\n", daemon_status);
    GTEST_SKIP();
  }

  auto blob = dpapi_protect(dek);
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_EQ((*blob)[5], kSecretServiceStore);
  EXPECT_EQ(dpapi_unprotect(*blob).value(), SecretBytes(dek));
  // A file-store blob made before the keyring was running still opens.
  EXPECT_EQ(dpapi_unprotect(file_blob).value(), SecretBytes(dek));
  // The same keyring key serves later blobs too.
  EXPECT_EQ(dpapi_unprotect(dpapi_protect(dek).value()).value(), SecretBytes(dek));

  // Once the keyring no longer holds the user key, its blobs cannot be opened, and nothing
  // falls back to the file.
  const SecretSchema schema = {
      "com.kestrova.zandell.UserKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  // Removes the keyring item that matches the purpose attribute under this schema.
  ASSERT_TRUE(secret_password_clear_sync(&schema, nullptr, nullptr, "purpose",
                                         "com.kestrova.zandell.user-key", nullptr));
  EXPECT_EQ(dpapi_unprotect(*blob).error(), "DPAPI 解密失败");
}

}  // namespace
}  // namespace zk
