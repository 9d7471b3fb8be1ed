// A fresh home for one test: a private temporary folder with the XDG data, config, state, cache,
// runtime and temporary folders inside it (each 0700), pointed at by the environment for the
// fixture's life. The previous environment comes back and the folder is removed when it is dropped,
// so tests never touch the real home and can run in parallel (each process has its own folder).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zk::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_home() const { return root_ / "data"; }
  std::filesystem::path config_home() const { return root_ / "config"; }
  std::filesystem::path state_home() const { return root_ / "state"; }
  std::filesystem::path cache_home() const { return root_ / "cache"; }
  std::filesystem::path runtime_dir() const { return root_ / "runtime"; }
  // Unsets DBUS_SESSION_BUS_ADDRESS until the fixture ends, so nothing reaches a desktop
  // keyring: the user key then lives in the private key file under config_home().
  void isolate_session_bus();

  // data_home() / "com.kestrova.zandell", where the program keeps vault.key and its database.
  std::filesystem::path app_data_dir() const;

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace zk::test
