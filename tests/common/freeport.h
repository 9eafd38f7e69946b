// Loopback TCP ports for tests: a socket bound to one the system chose, or one that
// was free a moment ago; and who listens on one.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

// The socket listening on the loopback port, from the kernel's table of sockets (a
// probing connection would be a client of its own: a broker logs and counts it, and
// ser2net takes its port for it for a moment after it hung up): its inode, 0 when
// nothing listens there.
inline unsigned long LoopbackListener(int port) {
  std::ifstream table("/proc/net/tcp");
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode &&
        address == local && state == "0A")
      return inode;
  }
  return 0;
}

inline bool ListeningOnLoopback(int port) { return LoopbackListener(port) != 0; }

}  // namespace testcommon
