// The network ports this process holds open, by the numeric address of their server: a
// second opening of one is refused like that of a local port held without sharing.
// Process-wide, as the ports it stands for are; thread-safe.
#pragma once

#include <sys/socket.h>

#include <string>

namespace rfc2217 {

// The key of the server's port at `address`: "host port", both numeric, so that two
// names of one server meet; empty when the address cannot be put in numbers.
std::string HeldPortKey(const sockaddr *address, socklen_t len);
// A key as an address a person reads: host:port, [v6]:port.
std::string HeldPortAddress(const std::string &key);

// Marks the port of `key` as held; false when it is already, or the key is empty.
bool HoldPort(const std::string &key);
void ReleasePort(const std::string &key);

}  // namespace rfc2217
