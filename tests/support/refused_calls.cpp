/*
 * Builds a classic BPF seccomp program that answers one kind of system call with a chosen errno.
 * It installs the program on a new thread, runs the caller's code there, and joins that thread
 * before returning.
 */
#include "support/refused_calls.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace zk::test {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif

// Gives the offset of the low 32 bits of argument `index` in seccomp_data on these little-endian
// targets; args starts at byte 16, so kArgLow(2) is 32.
constexpr std::uint32_t kArgLow(int index) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + index * sizeof(std::uint64_t));
}

std::vector<sock_filter> program(RefusedCall call, int code) {
  // The errno goes in the low 16 bits of the return value; with code 28 (ENOSPC) the refused call
  // returns -1 with errno 28.
  const std::uint32_t refuse = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(code) & 0xffff);
  // A call made through another architecture's ABI is allowed untouched; otherwise the system call
  // number is loaded for the checks below.
  std::vector<sock_filter> p = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  if (call == RefusedCall::kFlock) {
    p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1));
    p.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
    p.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return p;
  }
  // openat(dirfd, path, flags, mode) has its flags third; the low half holds O_CREAT.
  p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3));
  p.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgLow(2)));
  p.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 0, 1));
  p.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
  p.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return p;
}

}  // namespace

std::string describe(RefusedCall call) {
  return call == RefusedCall::kFlock ? "flock" : "open creating";
}

bool run_with_refused_call(RefusedCall call, int code, const std::function<void()>& body,
                           std::string& why) {
  bool installed = false;
  std::thread worker([&] {
    std::vector<sock_filter> filter = program(call, code);
    sock_fprog prog{static_cast<unsigned short>(filter.size()), filter.data()};
    // Without a thread-sync flag the filter binds this thread alone (and what it starts).
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0) {
      // Setting no-new-privileges first lets a thread without root install the filter; a refusal
      // of either call lands here.
      why = std::string("no seccomp filter here: ") + std::strerror(errno);
      return;
    }
    installed = true;
    body();
  });
  // The join makes the worker's writes to installed and why visible before they are read here.
  worker.join();
  return installed;
}

}  // namespace zk::test
