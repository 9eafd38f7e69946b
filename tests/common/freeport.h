// Loopback TCP ports for tests: a socket bound to one the system chose, or one that
// was free a moment ago.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testcommon {

// A TCP socket bound to a loopback port the system chose, its number in `port`; -1
// when none could be made.
inline int LoopbackSocket(int &port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

// A loopback TCP port that was free a moment ago, for a program that cannot be told
// to pick its own.
inline int FreePort() {
  int port = 0;
  const int s = LoopbackSocket(port);
  if (s >= 0) close(s);
  return port;
}

}  // namespace testcommon
