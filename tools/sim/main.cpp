// morvidt-sim: a simulated serial device served as a network serial port (RFC 2217),
// for trying the rfc2217:// port map values without hardware.
//
// One client is served at a time, like a port held by one program; further clients
// wait in the listen queue and are served in turn. (Turning them away at once would
// race with a client that probes the port and opens it again straight after, as the
// reader link does.) Each client gets the device's port freshly opened.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/win32.h"
#include "tools/sim/options.h"
#include "tools/sim/session.h"

namespace {

std::string Numeric(const sockaddr *a, socklen_t len, bool withBrackets) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(a, len, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  bool v6 = a->sa_family == AF_INET6;
  return (v6 && withBrackets ? "[" + std::string(host) + "]" : std::string(host)) + ":" + port;
}

// A listening socket on host:port, or -1 with error set.
int Listen(const std::string &host, const std::string &port, std::string &error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *list = nullptr;
  int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (r != 0) {
    error = "cannot resolve '" + host + "': " + gai_strerror(r);
    return -1;
  }
  int fd = -1;
  for (addrinfo *ai = list; ai != nullptr; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 8) == 0) break;
    error = "cannot listen on " + host + ":" + port + ": " + std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  return fd;
}

}  // namespace

int main(int argc, char **argv) {
  simserver::Options options;
  std::string error;
  switch (simserver::ParseOptions(argc, argv, options, error)) {
    case simserver::Parsed::Help:
      std::fputs(simserver::Usage, stdout);
      return 0;
    case simserver::Parsed::Bad:
      std::fprintf(stderr, "morvidt-sim: %s\nTry 'morvidt-sim --help'.\n", error.c_str());
      return 2;
    case simserver::Parsed::Run:
      break;
  }
  std::signal(SIGPIPE, SIG_IGN);

  // The device must open before anyone is told where to find it.
  std::string value = simserver::DeviceValue(options);
  win::HANDLE probe = win::CreateFileA(value.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                       win::OPEN_EXISTING, 0, nullptr);
  if (probe == win::INVALID_HANDLE_VALUE) {
    std::string file = options.card.empty() ? options.argument : options.card;
    std::fprintf(stderr,
                 "morvidt-sim: cannot open the simulated device '%s'%s%s (error %u): no such device, "
                 "or its file cannot be used\n",
                 options.device.c_str(), file.empty() ? "" : " with ", file.c_str(), win::GetLastError());
    std::fprintf(stderr, "%s\n", simserver::PortReason().c_str());
    return 1;
  }
  win::CloseHandle(probe);

  int listener = Listen(options.host, options.port, error);
  if (listener < 0) {
    std::fprintf(stderr, "morvidt-sim: %s\n", error.c_str());
    return 1;
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &len);
  std::printf("rfc2217://%s\n", Numeric(reinterpret_cast<sockaddr *>(&bound), len, true).c_str());
  std::fflush(stdout);

  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    int client = accept4(listener, reinterpret_cast<sockaddr *>(&peer), &peerLen, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "morvidt-sim: accept: %s\n", std::strerror(errno));
      return 1;
    }
    std::string who = Numeric(reinterpret_cast<sockaddr *>(&peer), peerLen, true);
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::fprintf(stderr, "morvidt-sim: %s connected\n", who.c_str());
    if (simserver::Serve(client, value, options.unansweredQueries, error)) {
      std::fprintf(stderr, "morvidt-sim: %s disconnected\n", who.c_str());
    } else {
      std::fprintf(stderr, "morvidt-sim: %s: %s\n", who.c_str(), error.c_str());
    }
    close(client);
  }
}
