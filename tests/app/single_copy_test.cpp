// Two copies on one data folder: the second test host must refuse to start, and refuse before
// its start-up sweep could shred the key file the first is writing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/host_helpers.h"
#include "platform/data_folder_lock.h"
#include "support/host_client.h"

namespace zk::test {
namespace {

constexpr int kSecondStarts = 6;

TEST(SingleCopy, ASecondHostOnAHeldFolderRefusesWhileTheFirstRewritesItsKeyFile) {
  TestHost first;
  ASSERT_TRUE(first.running()) << first.startup_error();
  ASSERT_TRUE(expect_ok(first.invoke("open_vault")).is_null());

  // Each round replaces vault.key through a temporary file, the moment a second start's sweep
  // would catch.
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::atomic<int> failures{0};
  std::thread writer([&] {
    while (!stop) {
      for (const char* command : {"set_password", "remove_password"}) {
        if (first.invoke(command, password_args("pw")).status != 200) ++failures;
      }
      ++rounds;
    }
  });
  const std::string refusal =
      "Failed to setup app: " + std::string(platform::kDataFolderInUseText) +
      first.app_data_dir().string();
  for (int i = 0; i < kSecondStarts; ++i) {
    TestHost second(first.home());
    EXPECT_FALSE(second.running()) << "start " << i;
    EXPECT_NE(second.startup_error().find(refusal), std::string::npos) << second.startup_error();
    EXPECT_TRUE(WIFEXITED(second.startup_status()) && WEXITSTATUS(second.startup_status()) == 1)
        << "status " << second.startup_status();
  }
  stop = true;
  writer.join();
  EXPECT_GT(rounds.load(), 0);
  EXPECT_EQ(failures.load(), 0);

  // What the first copy acknowledged is on disk whole, and a later start reads it.
  const nlohmann::json vault = key_file(first);
  EXPECT_EQ(vault["mode"], "dpapi");
  ASSERT_TRUE(first.restart()) << first.startup_error();
  EXPECT_EQ(expect_ok(first.invoke("get_auth_state")),
            nlohmann::json::parse(R"({"has_password":false})"));
}

}  // namespace
}  // namespace zk::test
