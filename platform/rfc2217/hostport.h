// Network addresses as people write them: HOST:PORT, with an IPv6 address in brackets
// ([::1]:2217) since its own colons would make the port ambiguous.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The parts of HOST:PORT or [IPV6]:PORT: the host without its brackets and the port's
// decimal number.
struct HostPort {
  std::string host;
  unsigned port = 0;
  bool bracketed = false;  // the host was written in brackets
};

// A port number: 1 to 5 decimal digits, 0 ... 65535.
bool ParsePortNumber(std::string_view text, unsigned &port);

// Splits HOST:PORT or [IPV6]:PORT. False for a missing host or port, a bad port number,
// anything after the closing bracket but ":PORT", or a host with a colon out of
// brackets. The host's characters are the caller's to check.
bool SplitHostPort(std::string_view text, HostPort &out);

// HOST:PORT again, an IPv6 address (a host with a colon) in brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace platform
