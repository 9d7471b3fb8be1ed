// Driving the test host (build/zandell-test-host) from a GoogleTest program: starts it as a
// child process in a fresh temporary home of its own (XDG_* folders, HOME, and an unreachable
// session bus so the user key goes to the private key file, never a real keyring), reads the
// port from its first output line, and speaks HTTP to it. Usable by any test area:
//
//   zk::test::TestHost host;                       // started, setup hook ran
//   auto r = host.invoke("get_auth_state");        // r.status 200, r.body {"has_password":false}
//   host.queue_dialogs(R"(["/path/file.key"])");   // answers for the next file dialogs
//   host.restart();                                // same home, fresh process
//
// The host binary is found through $ZK_BUILD_DIR (set by ctest), else ./build.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace zk::test {

struct HttpReply {
  int status = 0;  // 0 when the request could not be made
  std::string body;
};

class TestHost {
 public:
  // Starts the host in a new temporary home, removed when the TestHost is dropped.
  TestHost();
  // Starts the host with an existing home root (not removed at the end).
  explicit TestHost(const std::filesystem::path& home_root);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // False when the host failed to start (its stderr is in startup_error()).
  bool running() const { return pid_ > 0; }
  const std::string& startup_error() const { return startup_error_; }
  // After a failed start: how the host ended (as from waitpid; SIGKILL when it had to be
  // stopped).
  int startup_status() const { return startup_status_; }
  int port() const { return port_; }
  // The host's process while it runs, for tests that limit or end it as a crash would.
  pid_t pid() const { return pid_; }

  // Ends the host with SIGTERM and waits; returns its exit status (as from waitpid).
  int stop();
  // Sends the host `signal` and waits for it to end; returns its status (as from waitpid).
  int end_with(int signal);
  // stop() then start again in the same home.
  bool restart();

  // POST /invoke {"cmd": cmd, "args": args_json}. args_json is sent as given.
  HttpReply invoke(std::string_view cmd, std::string_view args_json = "{}");
  // POST /dialogs with a JSON array of path strings or null (cancel).
  HttpReply queue_dialogs(std::string_view json_array);
  // GET /opened: the JSON array of paths handed to the opener.
  HttpReply opened();
  HttpReply get(std::string_view path);
  HttpReply post(std::string_view path, std::string_view body);
  // Sends a whole HTTP request exactly as given (request line, headers and body).
  HttpReply send_raw(std::string_view message);

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path data_home() const { return home_ / "data"; }
  // data_home() / "com.kestrova.zandell": vault.key, zandell.db, files/.
  std::filesystem::path app_data_dir() const;

  // A JSON string literal of `text` (for building args).
  static std::string quote(std::string_view text);

 private:
  bool start();

  std::filesystem::path home_;
  bool owns_home_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string startup_error_;
  int startup_status_ = 0;
};

}  // namespace zk::test
