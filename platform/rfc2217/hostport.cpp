/*
 * Splits and rebuilds network addresses. Splitting finds the colon before the port, after the
 * bracket if there is one, and fills out only when both parts pass.
 */
#include "platform/rfc2217/hostport.h"

namespace platform {

bool ParsePortNumber(std::string_view text, unsigned &port) {
  // Five digits cannot overflow n; leading zeros count too, so "00080" is 80 but "000080" fails.
  if (text.empty() || text.size() > 5) return false;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 65535) return false;
  port = n;
  return true;
}

bool SplitHostPort(std::string_view text, HostPort &out) {
  std::string_view host, port;
  bool bracketed = !text.empty() && text[0] == '[';
  if (bracketed) {
    size_t close = text.find(']');
    // The bracket must be followed directly by a colon. For "[::1]:2217" close is 4, so the host
    // is "::1" and the port starts at index 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.find(':') != std::string_view::npos) return false;  // IPv6 needs brackets
  }
  unsigned number = 0;
  if (host.empty() || !ParsePortNumber(port, number)) return false;
  out.host = std::string(host);
  out.port = number;
  out.bracketed = bracketed;
  return true;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string h(host);
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + std::string(port);
}

}  // namespace platform
