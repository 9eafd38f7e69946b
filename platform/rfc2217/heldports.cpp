/*
 * A mutex-guarded, process-wide set of numeric server addresses, in which inserting a key claims
 * the port and erasing it gives the port up.
 */
#include "platform/rfc2217/heldports.h"

#include <netdb.h>

#include <mutex>
#include <set>

#include "platform/rfc2217/hostport.h"

namespace rfc2217 {

namespace {

std::mutex heldMutex;
std::set<std::string> &Held() {
  static std::set<std::string> held;
  return held;
}

}  // namespace

std::string HeldPortKey(const sockaddr *address, socklen_t len) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(address, len, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  return std::string(host) + " " + port;
}

std::string HeldPortAddress(const std::string &key) {
  // The port follows the last space: "::1 2217" splits into "::1" and "2217", joined as
  // [::1]:2217.
  size_t space = key.rfind(' ');
  return platform::JoinHostPort(key.substr(0, space), key.substr(space + 1));
}

bool HoldPort(const std::string &key) {
  std::lock_guard hold(heldMutex);
  // The insertion is both check and claim, under one lock, so two threads cannot both get the
  // port.
  return !key.empty() && Held().insert(key).second;
}

void ReleasePort(const std::string &key) {
  std::lock_guard hold(heldMutex);
  Held().erase(key);
}

}  // namespace rfc2217
