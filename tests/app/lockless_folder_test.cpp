// A data folder on a file system without locks (the kernel answers every flock with ENOLCK): the
// host starts on it and works, and since it cannot hold the folder, no unlock sweeps anything an
// earlier or another copy left there.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/host_helpers.h"
#include "support/refused_calls.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

TEST(LocklessFolder, StartsWorksAndSweepsNothing) {
  std::optional<TestHost> host;
  std::string why;
  // The host inherits the refusal from the thread that starts it.
  const auto start_without_locks = [&] {
    return run_with_refused_call(
        RefusedCall::kFlock, ENOLCK, [&] { host ? (void)host->restart() : (void)host.emplace(); },
        why);
  };
  if (!start_without_locks()) GTEST_SKIP() << why;
  ASSERT_TRUE(host->running()) << host->startup_error();
  ASSERT_TRUE(expect_ok(host->invoke("open_vault")).is_null());
  const nlohmann::json input = {{"category", "photo"}, {"title", "t"},       {"subtitle", ""},
                                {"issuer", ""},        {"level", ""},        {"holder", ""},
                                {"participants", ""},  {"period_start", ""}, {"period_end", ""},
                                {"description", ""},   {"custom_data", "{}"}};
  const std::int64_t item =
      expect_ok(host->invoke("create_item", R"({"input":)" + input.dump() + "}")).at("id");
  const std::int64_t file =
      expect_ok(host->invoke("add_file", R"({"itemId":)" + std::to_string(item) +
                                             R"(,"fileName":"a.txt","bytes":[104,105]})"))
          .at("id");
  const std::string recovery =
      expect_ok(host->invoke("set_password", password_args("pw"))).get<std::string>();

  // What a sweep would take: a stored file without its row, an hour old, and a key file's
  // temporary from a write in progress.
  const fs::path orphan =
      host->app_data_dir() / "files" / std::to_string(item) / "0123456789ab_o.txt";
  write_file(orphan, "someone's");
  fs::last_write_time(orphan, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const fs::path writing = host->app_data_dir() / ".vault.key.Ab12Cd";
  write_file(writing, "half a key");

  ASSERT_TRUE(start_without_locks());
  ASSERT_TRUE(host->running()) << host->startup_error();
  ASSERT_TRUE(expect_ok(host->invoke("verify_password", password_args("pw"))).is_null());
  write_file(host->home() / "r.key", recovery);
  ASSERT_EQ(
      host->queue_dialogs("[" + TestHost::quote((host->home() / "r.key").string()) + "]").status,
      200);
  ASSERT_TRUE(expect_ok(host->invoke("recover_with_file")).is_null());

  EXPECT_EQ(read_file(orphan), "someone's");
  EXPECT_EQ(read_file(writing), "half a key");
  EXPECT_EQ(
      expect_ok(host->invoke("read_file_base64", R"({"fileId":)" + std::to_string(file) + "}")),
      "data:text/plain;base64,aGk=");
}

}  // namespace
}  // namespace zk::test
