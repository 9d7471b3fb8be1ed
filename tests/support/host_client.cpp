/*
 * Starts the test host as a child process in a private home, reads the port it announces on its
 * first stdout line, and talks to it with one-shot HTTP/1.1 requests over loopback. Each request
 * opens a new connection, asks for Connection: close and reads until the server closes it, then
 * splits status and body, undoing chunked encoding when present. A request needs a successful
 * start(), which is where the port is set; stop() and end_with() reap the child and clear its pid
 * so the destructor signals it no more. Only a home made by the default constructor is removed on
 * destruction.
 */
#include "support/host_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "config/identity.h"

extern char** environ;

namespace zk::test {
namespace {

constexpr const char* kListeningPrefix = "listening on http://127.0.0.1:";
constexpr int kStartTimeoutMs = 60000;

std::filesystem::path make_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zk-host-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and makes the folder; a failure throws instead of
  // returning a path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  return pattern;
}

std::filesystem::path host_binary() {
  const char* build = std::getenv("ZK_BUILD_DIR");
  // ZK_BUILD_DIR names the folder holding the host binary; without it the binary is looked for in
  // the current folder.
  return std::filesystem::path(build != nullptr ? build : ".") / "zandell-test-host";
}

// The child's environment: ours, with every per-user folder inside the test home and no
// session bus, so nothing of the real user's is read or written.
std::vector<std::string> child_environment(const std::filesystem::path& home) {
  const std::pair<const char*, std::string> overrides[] = {
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_STATE_HOME", (home / "state").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", (home / "runtime").string()},
      {"HOME", (home / "home").string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
      {"NO_AT_BRIDGE", "1"},
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : overrides) {
      // An inherited entry is dropped when it begins with any override's name and '=', so each
      // overridden variable appears once, after the kept entries.
      if (entry.starts_with(std::string(name) + "=")) replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) env.push_back(std::string(name) + "=" + value);
  return env;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Each chunk is a hex size line, the data and CRLF; a zero size or a missing size line ends
// decoding and any trailer is dropped. For example "5\r\nhello\r\n0\r\n\r\n" gives "hello".
std::string decode_chunked(std::string_view body) {
  std::string out;
  while (!body.empty()) {
    const std::size_t line_end = body.find("\r\n");
    if (line_end == std::string_view::npos) break;
    const std::size_t size = std::stoul(std::string(body.substr(0, line_end)), nullptr, 16);
    body.remove_prefix(line_end + 2);
    if (size == 0) break;
    out.append(body.substr(0, size));
    // The min keeps a cut-off last chunk from removing more than the view holds.
    body.remove_prefix(std::min(body.size(), size + 2));
  }
  return out;
}

// Sends `message` (a whole HTTP request) as it is and reads the reply.
HttpReply exchange(int port, std::string_view message) {
  HttpReply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Every failure before a reply arrives returns the reply as it was default-constructed.
  if (fd < 0) return reply;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return reply;
  }
  if (!write_all(fd, message)) {
    ::close(fd);
    return reply;
  }
  std::string raw;
  char buffer[65536];
  // Reads until the server closes the connection, which Connection: close asks it to do after one
  // reply.
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);

  const std::size_t header_end = raw.find("\r\n\r\n");
  // Under 12 bytes the status line cannot reach past its code.
  if (header_end == std::string::npos || raw.size() < 12) return reply;
  // Offset 9 skips "HTTP/1.1 ", so atoi reads the three-digit code and stops at the following
  // space.
  reply.status = std::atoi(raw.c_str() + 9);  // "HTTP/1.1 200 ..."
  std::string headers = raw.substr(0, header_end);
  // Only this copy is lowercased, to find the header whatever its case; the body is taken from raw
  // unchanged.
  for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = std::string_view(raw).substr(header_end + 4);
  if (headers.find("transfer-encoding: chunked") != std::string::npos) {
    reply.body = decode_chunked(rest);
  } else {
    reply.body = std::string(rest);
  }
  return reply;
}

HttpReply request(int port, std::string_view method, std::string_view path, std::string_view body) {
  std::ostringstream head;
  head << method << ' ' << path << " HTTP/1.1\r\nHost: 127.0.0.1:" << port
       << "\r\nConnection: close\r\n";
  // Only POST carries content headers; other methods send the body empty.
  if (method == "POST") {
    head << "Content-Type: application/json\r\nContent-Length: " << body.size() << "\r\n";
  }
  head << "\r\n";
  return exchange(port, head.str() + std::string(body));
}

}  // namespace

TestHost::TestHost() : home_(make_home()), owns_home_(true) { start(); }

// owns_home_ stays false here, so this home outlives the host.
TestHost::TestHost(const std::filesystem::path& home_root) : home_(home_root) { start(); }

TestHost::~TestHost() {
  stop();
  if (owns_home_) {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
}

std::filesystem::path TestHost::app_data_dir() const {
  return data_home() / std::string(config::kIdentifier);
}

bool TestHost::start() {
  startup_error_.clear();
  startup_status_ = 0;
  // The six per-user folders the child environment points at are made private to the user.
  for (const char* folder : {"data", "config", "state", "cache", "runtime", "home"}) {
    std::filesystem::create_directories(home_ / folder);
    ::chmod((home_ / folder).c_str(), 0700);
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    startup_error_ = "pipe failed";
    return false;
  }
  const std::filesystem::path error_log = home_ / "host-stderr.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives the child's stdout a copy of the pipe without the close-on-exec flag, so only that
  // copy survives the exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string binary = host_binary().string();
  std::vector<std::string> env = child_environment(home_);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The port comes only from the child's announcement, which start() reads below.
  std::string arg0 = "zandell-test-host", arg1 = "--port", arg2 = "0";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    startup_error_ = "cannot start " + binary + ": " + std::generic_category().message(spawned);
    return false;
  }

  // The first line names the port; anything else (or an early end) is a failed start.
  std::string line;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    // A poll timeout or interruption goes back to recheck the deadline.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char c[256];
    const ssize_t n = ::read(out[0], c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (line.starts_with(kListeningPrefix)) {
    pid_ = pid;
    // atoi reads the digits after the prefix and stops at the newline.
    port_ = std::atoi(line.c_str() + std::string_view(kListeningPrefix).size());
    return true;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  startup_status_ = status;
  std::ifstream log(error_log);
  std::stringstream text;
  text << log.rdbuf();
  startup_error_ = line + text.str();
  return false;
}

// Asks with SIGTERM and polls up to 200 times at 50 ms, 10 s in all, before SIGKILL; returns the
// wait status, or -1 when no host runs.
int TestHost::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

// Sends the given signal and waits without a time limit, returning the raw wait status for the
// test to inspect.
int TestHost::end_with(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

bool TestHost::restart() {
  stop();
  return start();
}

// args_json goes in as it is, so it must already be valid JSON; invoke("ping", "{}") posts
// {"cmd":"ping","args":{}}.
HttpReply TestHost::invoke(std::string_view cmd, std::string_view args_json) {
  std::string body = "{\"cmd\":" + quote(cmd) + ",\"args\":";
  body += args_json;
  body += '}';
  return post("/invoke", body);
}

HttpReply TestHost::queue_dialogs(std::string_view json_array) {
  return post("/dialogs", json_array);
}

HttpReply TestHost::opened() { return get("/opened"); }

// The message goes out exactly as given, with no request line or headers added.
HttpReply TestHost::send_raw(std::string_view message) { return exchange(port_, message); }

HttpReply TestHost::get(std::string_view path) { return request(port_, "GET", path, ""); }

HttpReply TestHost::post(std::string_view path, std::string_view body) {
  return request(port_, "POST", path, body);
}

std::string TestHost::quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace zk::test
