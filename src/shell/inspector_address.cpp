/*
 * Accepts a remote-inspector address only when it names a decimal port and a host on the loopback
 * interface; a hostname other than localhost is never resolved.
 */
#include "shell/inspector_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace zk::shell {
namespace {

constexpr unsigned kLargestPort = 65535;

bool is_port(std::string_view text) {
  // Five digits at most keeps the sum within unsigned range, so "65536" is refused by the final
  // compare, not by overflow.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= kLargestPort;
}

bool is_loopback_host(std::string_view host) {
  // Brackets are stripped only when something lies between them, so "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host == "localhost") return true;
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

// WebKit splits the address at its last colon, so that is where the port starts here too.
bool is_loopback_inspector_address(std::string_view address) {
  // For "::1:9222" the port is "9222" and the host "::1".
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  return is_port(address.substr(colon + 1)) && is_loopback_host(address.substr(0, colon));
}

}  // namespace zk::shell
