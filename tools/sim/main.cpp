// morvidt-sim: a simulated serial device served as a network serial port (RFC 2217),
// for trying the rfc2217:// port map values without hardware.
//
// One client is served at a time, like a port held by one program, each with the
// device's port freshly opened; the sessions run on a thread of their own so that the
// main thread can answer further clients at once. A further client is told in one
// line of telnet text that the port is in use and by whom, and is disconnected, as
// network serial servers refuse a port in use. A client that closes its connection
// and opens a new one straight after (the reader link probes the port so) is not
// refused: the one served has hung up, so the new one waits for its session's end.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ports/line.h"
#include "platform/rfc2217/hostport.h"
#include "tools/sim/options.h"
#include "tools/sim/session.h"

namespace {

std::string Numeric(const sockaddr *a, socklen_t len) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(a, len, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return platform::JoinHostPort(host, port);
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

// How long a new client's arrival waits for the one served to be seen hanging up
// (its end of the connection closing) before the new one is refused.
constexpr int HangUpGraceMs = 500;
// How long a refused client is given to read the refusal and close its end; reading
// what it sends meanwhile lets the connection end cleanly instead of in a reset that
// could discard the text.
constexpr int RefusalLingerMs = 5000;
// Refusals in progress at most; beyond, a client is refused without waiting for it.
constexpr int MaxLingering = 16;

// The client being served, shared by the main thread and the session's thread.
struct Served {
  std::mutex mutex;
  int fd = -1;      // its socket while its session runs
  std::string who;  // its address
  std::thread thread;
};

// True when the client served has hung up or its session has ended, so that a new
// client can wait for its turn; false when it is still there after the grace.
bool HungUp(Served &served) {
  int fd;
  {
    std::lock_guard lock(served.mutex);
    if (served.fd < 0) return true;
    fd = dup(served.fd);
  }
  if (fd < 0) return false;
  bool gone = false;
  for (int waited = 0; !gone && waited < HangUpGraceMs; waited += 20) {
    pollfd p{fd, POLLRDHUP, 0};
    gone = poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    std::lock_guard lock(served.mutex);
    gone = gone || served.fd < 0;
  }
  close(fd);
  return gone;
}

std::atomic<int> lingering{0};

// Tells the client that the port is in use, and by whom, and closes its connection.
// Plain text is what a telnet peer shows or keeps as data before any negotiation.
void Refuse(int client, const std::string &holder) {
  std::string text = "Port in use by " + holder + "\r\n";
  send(client, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(client, SHUT_WR);
  if (lingering.fetch_add(1) >= MaxLingering) {
    lingering.fetch_sub(1);
    close(client);
    return;
  }
  std::thread([client] {
    // Until the client closes its end (or the limit): what it sends is dropped.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RefusalLingerMs);
    char buffer[512];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{client, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    close(client);
    lingering.fetch_sub(1);
  }).detach();
}

}  // namespace

int main(int argc, char **argv) {
  simserver::Options options;
  std::string error;
  switch (simserver::ParseOptions(argc, argv, options, error)) {
    case simserver::Parsed::Help:
      std::fputs(simserver::Usage, stdout);
      return 0;
    case simserver::Parsed::Version:
      std::printf("morvidt-sim %s\n", MORVIDT_VERSION);
      return 0;
    case simserver::Parsed::Bad:
      std::fprintf(stderr, "morvidt-sim: %s; see 'morvidt-sim --help'\n", error.c_str());
      return simserver::UsageStatus;
    case simserver::Parsed::Run:
      break;
  }
  std::signal(SIGPIPE, SIG_IGN);

  // The device must open before anyone is told where to find it.
  std::string value = simserver::DeviceValue(options);
  {
    uint32_t code = 0;
    if (!port::Line::Open(value, code)) {
      std::fprintf(stderr, "morvidt-sim: %s\n", simserver::OpenFailure(value, code).c_str());
      return 1;
    }
  }

  int listener = Listen(options.host, options.port, error);
  if (listener < 0) {
    std::fprintf(stderr, "morvidt-sim: %s\n", error.c_str());
    return 1;
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &len);
  std::printf("rfc2217://%s\n", Numeric(reinterpret_cast<sockaddr *>(&bound), len).c_str());
  std::fflush(stdout);

  const simserver::Settings settings{options.unansweredQueries, options.idleLimit};
  Served served;
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    int client = accept4(listener, reinterpret_cast<sockaddr *>(&peer), &peerLen, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "morvidt-sim: accept: %s\n", std::strerror(errno));
      std::exit(1);  // the session's thread ends with the process
    }
    std::string who = Numeric(reinterpret_cast<sockaddr *>(&peer), peerLen);
    if (served.thread.joinable()) {
      if (!HungUp(served)) {
        std::string holder;
        {
          std::lock_guard lock(served.mutex);
          holder = served.who;
        }
        std::fprintf(stderr, "morvidt-sim: %s refused: port in use by %s\n", who.c_str(), holder.c_str());
        Refuse(client, holder);
        continue;
      }
      served.thread.join();
    }
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::fprintf(stderr, "morvidt-sim: %s connected\n", who.c_str());
    {
      std::lock_guard lock(served.mutex);
      served.fd = client;
      served.who = who;
    }
    served.thread = std::thread([&served, client, who, value, settings] {
      std::string reason;
      switch (simserver::Serve(client, value, settings, reason)) {
        case simserver::Ended::Left:
          std::fprintf(stderr, "morvidt-sim: %s disconnected\n", who.c_str());
          break;
        case simserver::Ended::Idle:
          std::fprintf(stderr, "morvidt-sim: %s disconnected: idle for %u s\n", who.c_str(), settings.idleLimit);
          break;
        case simserver::Ended::Failed:
          std::fprintf(stderr, "morvidt-sim: %s: %s\n", who.c_str(), reason.c_str());
          break;
      }
      std::lock_guard lock(served.mutex);
      close(client);
      served.fd = -1;
    });
  }
}
