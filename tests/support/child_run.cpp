/*
 * Forks a child that runs the test body under an address-space limit and sends its result through
 * a pipe, while the parent reads that pipe until it closes or the deadline passes. The child's
 * report is one tag byte plus text: '=' and what the body returned, or '!' and a description of
 * what it threw. The parent kills the child on timeout, reaps it in every case, and turns its exit
 * status and the tag into the returned value or error.
 */
#include "support/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <fstream>

namespace zk::test {
namespace {

// The address space in use now, from /proc/self/statm (its first field, in pages).
std::size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  // When the file cannot be read, pages stays 0, so the limit set later is only the extra memory.
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Retries after EINTR and after short writes; any other error or a zero-byte write ends it
// silently, leaving the parent a partial report.
void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status))
    return "the child exited with status " + std::to_string(WEXITSTATUS(status));
  return "the child ended with wait status " + std::to_string(status);
}

}  // namespace

std::expected<std::string, std::string> run_in_child(const std::function<std::string()>& body,
                                                     ChildLimits limits) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected("pipe failed");
  // Measured before fork, so the child's limit is the parent's current size plus the extra; for
  // example 300 MiB in use plus the default 512 MiB allows 812 MiB.
  const std::size_t allowed = address_space_in_use() + limits.extra_memory;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::unexpected("fork failed");
  }
  if (pid == 0) {
    ::close(out[0]);
    // Soft and hard limits are both set, so the body cannot raise its own limit.
    const struct rlimit memory { allowed, allowed };
    ::setrlimit(RLIMIT_AS, &memory);
    // The first byte tells a returned text from an exception's.
    std::string report;
    try {
      report = "=" + body();
    } catch (const std::exception& e) {
      report = std::string("!the child threw: ") + e.what();
    } catch (...) {
      report = "!the child threw";
    }
    // The child leaves through _exit right after writing, so no destructor or atexit handler runs
    // in it.
    write_all(out[1], report);
    ::_exit(0);
  }
  ::close(out[1]);

  std::string report;
  bool stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + limits.wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      stopped = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout or interruption goes back to recheck the deadline before waiting again.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file means the child closed its end, normally by exiting.
    if (n <= 0) break;
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // Only a child that overran is killed; every child is then reaped so none is left behind.
  if (stopped) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopped) {
    return std::unexpected("the child did not finish within " +
                           std::to_string(limits.wait.count()) + " s");
  }
  // An empty report fails even after a clean exit, because a finished body always writes at least
  // its tag byte.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
    return std::unexpected(describe(status));
  }
  if (report[0] == '!') return std::unexpected(report.substr(1));
  return report.substr(1);
}

}  // namespace zk::test
