#include "platform/rfc2217/rfc2217client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/rfc2217/heldports.h"
#include "platform/rfc2217/hostport.h"
#include "platform/trace/portopening.h"
#include "platform/win/wakefd.h"

namespace rfc2217 {

namespace {

using namespace std::chrono_literals;

// How long a modem-status read waits for the server's report of a line change: at
// least this long (and for the server's answer to the change), at most the cap.
constexpr auto LineReportFloor = 50ms;
constexpr auto LineReportCap = 1000ms;
// A purge answer that never comes stops holding back data after this long.
constexpr auto PurgeAnswerCap = 1000ms;
// Received bytes kept before further ones are dropped as an overrun, and bytes
// waiting to be sent before Send takes no more.
constexpr size_t ReceiveQueueLimit = 64 * 1024;
constexpr size_t SendQueueLimit = 64 * 1024;
// The whole output queue: data and, beside it, commands and answers to the server's
// negotiation. Past it the server's words are left unread (TCP holds it back) until
// it has taken some of ours, so that a server that offers options without reading the
// answers cannot make the queue grow.
constexpr size_t OutputQueueLimit = SendQueueLimit + 16 * 1024;
// A server that takes none of our bytes for this long, while some wait, has stopped
// reading: the connection is given up, as TCP gives up on unacknowledged data.
constexpr auto DefaultStallLimit = 20s;

// Why the server's side of the connection ended, for the port's reason: what the last
// read of the socket found (n), with its errno.
std::string EndReason(ssize_t n, int error) {
  if (n == 0) return "the network serial server closed the connection";
  if (error == EAGAIN || error == EWOULDBLOCK) return "the network serial server stopped taking our bytes";
  return std::string("the connection to the network serial server failed: ") + std::strerror(error);
}
// The line errors the client asks the server to report.
constexpr uint8_t LineErrorMask = LINE_BREAK | LINE_FRAMING | LINE_PARITY | LINE_OVERRUN;

// The line settings the client knows (Client::conn_.known).
constexpr uint8_t KnownBaud = 1, KnownData = 2, KnownParity = 4, KnownStop = 8;
constexpr uint8_t KnownAll = KnownBaud | KnownData | KnownParity | KnownStop;

bool HostChar(char c, bool bracketed) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '.' || c == '-') return true;
  return bracketed ? (c == ':' || c == '%') : c == '_';
}

int Remaining(Client::Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Client::Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000));
}

// Connects to one address within the deadline; the socket, or -1 with errno set.
int ConnectOne(const addrinfo *ai, Client::Clock::time_point deadline) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    while ((r = poll(&p, 1, Remaining(deadline))) < 0 && errno == EINTR) {
    }
    int err = ETIMEDOUT;
    socklen_t len = sizeof err;
    // A reset (not a refusal) means the server took the connection and dropped it
    // before we looked, as a busy one does: what it said first is still to be read,
    // so it counts as connected and the opening finds the connection closed.
    if (r > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && (err == 0 || err == ECONNRESET)) {
      return fd;
    }
    errno = r > 0 ? err : ETIMEDOUT;
  }
  int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

// The reason of a failed Open, for the opening's record (portopening.h).
void Note(portmap::Problem problem, std::string reason) { win::detail::NoteFailure(problem, std::move(reason)); }

// Why a server closed the connection during the opening. A server serving another
// client may say so in a line of text before it closes (ser2net: "Port already in
// use"; morvidt-sim: "Port in use by ADDRESS"): that text, printable bytes only, is
// the reason's last part.
void NoteClosedAtOnce(const std::string &where, const std::string &received) {
  std::string text;
  for (char c : received) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
      text += static_cast<char>(b);
    } else if (!text.empty() && text.back() != ' ') {
      text += ' ';
    }
    if (text.size() >= 200) break;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) {
    Note(portmap::Problem::Busy, "device busy: the network serial server " + where +
                                     " closed the connection at once (it serves another client)");
  } else {
    Note(portmap::Problem::Busy,
         "port in use: the network serial server " + where + " refused the connection: \"" + text + "\"");
  }
}

void TuneSocket(int fd) {
  int one = 1;
  // Every byte of the reader's protocol waits for an answer: no coalescing.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A server that vanishes without a word is noticed within about half a minute.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  int idle = 10, interval = 5, count = 3;
  unsigned userTimeout = 20000;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

// A connected socket to the endpoint and its held-port key, or -1 with error and the
// reason noted.
int Connect(const Endpoint &ep, Client::Clock::time_point deadline, std::chrono::milliseconds timeout,
            std::string &key, uint32_t &error) {
  const std::string where = ep.host + ":" + ep.port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *list = nullptr;
  if (int r = getaddrinfo(ep.host.c_str(), ep.port.c_str(), &hints, &list); r != 0) {
    Note(portmap::Problem::NoDevice,
         "the network serial server's host " + ep.host + " is not known: " + gai_strerror(r));
    error = win::ERROR_FILE_NOT_FOUND;
    return -1;
  }
  int fd = -1;
  bool timedOut = false;
  int connectError = 0;
  for (addrinfo *ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = ConnectOne(ai, deadline);
    if (fd >= 0) key = HeldPortKey(ai->ai_addr, ai->ai_addrlen);
    if (fd < 0 && errno == ETIMEDOUT) timedOut = true;
    if (fd < 0 && connectError != ECONNREFUSED) connectError = errno;
  }
  freeaddrinfo(list);
  if (fd >= 0) return fd;
  if (timedOut)
    Note(portmap::Problem::NoAnswer, "the network serial server " + where + " did not answer within " +
                                         std::to_string((timeout.count() + 999) / 1000) + " s");
  else if (connectError == ECONNREFUSED)
    Note(portmap::Problem::Refused,
         "the network serial server " + where + " refused the connection (nothing listens there)");
  else
    Note(portmap::Problem::NoAnswer,
         "the network serial server " + where + " cannot be reached: " + std::strerror(connectError));
  error = timedOut ? win::ERROR_SEM_TIMEOUT : win::ERROR_FILE_NOT_FOUND;
  return -1;
}

// Why an opening that reached the server failed, for the opening's record; `received`
// is what the server sent meanwhile.
void NoteRefusal(uint32_t result, const std::string &where, const std::string &received) {
  if (result == win::ERROR_ACCESS_DENIED) NoteClosedAtOnce(where, received);
  if (result == win::ERROR_NOT_SUPPORTED)
    Note(portmap::Problem::Refused, "the server at " + where + " refused RFC 2217 (the Com Port Control option)");
  if (result == win::ERROR_SEM_TIMEOUT)
    Note(portmap::Problem::NoAnswer, "the network serial server " + where + " did not answer the RFC 2217 negotiation");
}

}  // namespace

bool ParseUrl(std::string_view value, Endpoint &out) {
  constexpr std::string_view scheme = "rfc2217://";
  if (value.size() <= scheme.size() || value.size() > 300) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  platform::HostPort hp;
  if (!platform::SplitHostPort(value.substr(scheme.size()), hp) || hp.host.size() > 253 || hp.port < 1) return false;
  for (char c : hp.host) {
    if (!HostChar(c, hp.bracketed)) return false;
  }
  out.host = hp.host;
  out.port = std::to_string(hp.port);
  return true;
}

Client::Client() : stallLimit_(DefaultStallLimit) {}

void Client::SetStallLimit(std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  stallLimit_ = limit;
}

Client::~Client() { Close(); }

uint32_t Client::Open(std::string_view url, std::chrono::milliseconds timeout) {
  Close();
  Endpoint ep;
  if (!ParseUrl(url, ep)) {
    Note(portmap::Problem::BadValue, "bad port-map value: a network port is rfc2217://HOST:PORT");
    return win::ERROR_INVALID_PARAMETER;
  }
  const std::string where = ep.host + ":" + ep.port;
  const auto deadline = Clock::now() + timeout;
  uint32_t result = 0;
  std::string key;
  const int fd = Connect(ep, deadline, timeout, key, result);
  if (fd < 0) return result;
  if (!HoldPort(key)) {
    close(fd);
    Note(portmap::Problem::Busy, "device busy: this program holds the network port " + where + " already");
    return win::ERROR_ACCESS_DENIED;
  }
  TuneSocket(fd);
  std::unique_lock lock(mutex_);
  if (result = Start(fd, key); result != 0) return result;
  result = Negotiate(lock, deadline);
  if (result == 0) result = SetUp(lock, deadline);
  NoteRefusal(result, where, conn_.openingText);
  conn_.opening = false;
  conn_.openingText.clear();
  if (result == 0) win::detail::NoteDevice("network serial server " + HeldPortAddress(key));
  lock.unlock();
  if (result != 0) Close();
  return result;
}

// Under mutex_: takes the connected socket as the client's, with a fresh connection
// state; the system error code when the client's events cannot be made.
uint32_t Client::Start(int fd, const std::string &holdKey) {
  int newsFd = epoll_create1(EPOLL_CLOEXEC);
  int signalFd = platform::NewWakeFd();
  int wakeFd = platform::NewWakeFd();
  epoll_event signal{};
  signal.events = EPOLLIN;
  signal.data.fd = signalFd;
  if (newsFd < 0 || signalFd < 0 || wakeFd < 0 || epoll_ctl(newsFd, EPOLL_CTL_ADD, signalFd, &signal) != 0) {
    uint32_t err = static_cast<uint32_t>(errno);
    for (int f : {newsFd, signalFd, wakeFd})
      if (f >= 0) close(f);
    close(fd);
    ReleasePort(holdKey);
    return err;
  }
  socket_ = fd;
  newsFd_ = newsFd;
  signalFd_ = signalFd;
  wakeFd_ = wakeFd;
  holdKey_ = holdKey;
  conn_ = Connection{};
  conn_.opening = true;
  return 0;
}

// Under mutex_: the options asked for at the start, binary both ways, no go-ahead and
// the Com Port Control option.
Bytes Client::Greeting() {
  Bytes hello;
  for (uint8_t o : {OPT_BINARY, OPT_SGA}) {
    conn_.negotiation.RequestLocal(hello, o);
    conn_.negotiation.RequestRemote(hello, o);
  }
  conn_.negotiation.RequestLocal(hello, OPT_COMPORT);
  // Some servers offer the option from their side too; it costs nothing to agree.
  conn_.negotiation.remote[OPT_COMPORT].accept = true;
  return hello;
}

// Starts receiving, greets the server and waits until it answers the Com Port Control
// option: 0 when it takes it, else why not. The greeting is made before the receiver
// runs, so that a server that speaks first finds its offers expected.
uint32_t Client::Negotiate(std::unique_lock<std::mutex> &lock, Clock::time_point deadline) {
  const Bytes hello = Greeting();
  receiver_ = std::thread([this] { Run(); });
  Queue(hello);
  // The server answers in order, so once COM-PORT-OPTION is answered, the options
  // asked for before it are too.
  const Negotiation::Side &comPort = conn_.negotiation.local[OPT_COMPORT];
  changed_.wait_until(lock, deadline, [&] { return conn_.lost || !comPort.asked; });
  if (comPort.on) return 0;
  if (comPort.refused) return win::ERROR_NOT_SUPPORTED;
  // Accepted and dropped at once: the server serves someone else.
  if (conn_.lost) return win::ERROR_ACCESS_DENIED;
  return win::ERROR_SEM_TIMEOUT;
}

// Under mutex_: the commands that leave the line as a local port's opening does, and
// the questions about its settings.
Bytes Client::LineSetUp() {
  Bytes setup;
  AppendComPort(setup, SET_LINESTATE_MASK, LineErrorMask);
  AppendComPort(setup, SET_MODEMSTATE_MASK, 0xFF);
  // Whatever the server still holds from an earlier client goes; the answer also
  // tells whether it answers purges at all (see Purge).
  AppendComPort(setup, PURGE_DATA, PURGE_BOTH);
  // The lines stand as a local port's opening leaves them: RTS and DTR on, no flow
  // control in the server (output flow control, where wanted, is done on the CTS
  // reported here, as for a local port).
  AppendComPort(setup, SET_CONTROL, CONTROL_FLOW_NONE);
  AppendComPort(setup, SET_CONTROL, CONTROL_DTR_ON);
  AppendComPort(setup, SET_CONTROL, CONTROL_RTS_ON);
  conn_.ctsFlow = 0;
  conn_.dtr = conn_.rts = 1;
  conn_.controlSent = 3;
  // Value 0 asks for the setting in force.
  AppendBaudrate(setup, SET_BAUDRATE, 0);
  for (uint8_t command : {SET_DATASIZE, SET_PARITY, SET_STOPSIZE}) AppendComPort(setup, command, 0);
  conn_.asked = 4;
  // The port starts empty: what came before the purge is dropped, also when it
  // arrives after it.
  conn_.rx.clear();
  conn_.purgesPending = 1;
  conn_.purgeSent = Clock::now();
  return setup;
}

// Sets the line up and waits for the answers to the questions: 0, or
// ERROR_ACCESS_DENIED when the server dropped the connection meanwhile.
uint32_t Client::SetUp(std::unique_lock<std::mutex> &lock, Clock::time_point deadline) {
  Queue(LineSetUp());
  // A server that does not answer questions leaves the defaults.
  changed_.wait_until(lock, deadline, [&] { return conn_.lost || conn_.asked == 0; });
  conn_.asked = 0;
  // The answers come after the purge's, so the purge is answered by now, or never
  // will be: data from here on is kept either way.
  conn_.purgesPending = 0;
  return conn_.lost ? win::ERROR_ACCESS_DENIED : 0;
}

void Client::Close() {
  {
    std::lock_guard lock(mutex_);
    conn_.stopping = true;
    if (wakeFd_ >= 0) {
      platform::Poke(wakeFd_);
    }
  }
  if (receiver_.joinable()) receiver_.join();
  std::lock_guard lock(mutex_);
  for (int *fd : {&socket_, &newsFd_, &signalFd_, &wakeFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (!holdKey_.empty()) {
    ReleasePort(holdKey_);
    holdKey_.clear();
  }
  conn_.lost = true;
  changed_.notify_all();
}

bool Client::IsOpen() const {
  std::lock_guard lock(mutex_);
  return socket_ >= 0;
}

bool Client::Lost() const {
  std::lock_guard lock(mutex_);
  return conn_.lost;
}

void Client::Acknowledge() {
  std::lock_guard lock(mutex_);
  if (signalFd_ < 0) return;
  if (conn_.signalled) {
    platform::Drain(signalFd_);
    conn_.signalled = false;
  }
  int timeoutMs;
  if (!conn_.watched || conn_.lost || conn_.sendFailed) return;
  // A caller that reads while the answers it owes fill the output queue leaves the
  // server's words to the thread's judgement, which takes the socket out of the set.
  if (!Reading(timeoutMs)) {
    platform::Poke(wakeFd_);
    return;
  }
  if (TakeIn(false)) changed_.notify_all();
}

Client::Waiting::Waiting(Client &c) : client(c) {
  if (client.conn_.waiters++ == 0 && client.conn_.callerReads && client.wakeFd_ >= 0) platform::Poke(client.wakeFd_);
}

Client::Waiting::~Waiting() { --client.conn_.waiters; }

void Client::CallerReads() {
  std::lock_guard lock(mutex_);
  if (conn_.callerReads || wakeFd_ < 0) return;
  conn_.callerReads = true;
  platform::Poke(wakeFd_);
}

// Under mutex_: tells the waiting calls and whoever watches NewsFd that something
// changed. The descriptor is poked once until acknowledged.
void Client::Notify() {
  changed_.notify_all();
  if (!conn_.signalled) {
    platform::Poke(signalFd_);
    conn_.signalled = true;
  }
}

// Under mutex_: puts the socket in NewsFd's set, or takes it out.
void Client::Watch(bool on) {
  if (conn_.watched == on || newsFd_ < 0) return;
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = socket_;
  if (epoll_ctl(newsFd_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, socket_, &e) == 0 || !on) conn_.watched = on;
}

// Under mutex_: one read of the socket, decoded; true when it brought something or
// ended the connection. An empty socket ends the connection when draining (after a
// failed send, what is left in the socket is all there will be).
bool Client::TakeIn(bool draining) {
  uint8_t buffer[4096];
  ssize_t n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && errno == EINTR) return false;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !draining) return false;
  if (n <= 0) {
    if (conn_.lostReason.empty()) conn_.lostReason = EndReason(n, n < 0 ? errno : 0);
    MarkLost();
    return true;
  }
  Decode(buffer, static_cast<size_t>(n));
  return true;
}

// Under mutex_.
void Client::MarkLost() {
  if (conn_.lost) return;
  conn_.lost = true;
  // Nothing more will be sent: the queue's memory goes with the connection.
  Bytes().swap(conn_.out);
  // An ended socket stays readable: from now on only the signal is news.
  Watch(false);
  Notify();
  // The thread ends, when it was the caller that found the connection lost.
  if (wakeFd_ >= 0) platform::Poke(wakeFd_);
}

std::string Client::LostReason() const {
  std::lock_guard lock(mutex_);
  return conn_.lostReason;
}

// Under mutex_: hands as much of the output queue to the socket as it takes now; the
// receiver thread sends the rest when the socket can take it.
void Client::Flush() {
  size_t done = 0;
  while (done < conn_.out.size() && !Ended()) {
    ssize_t n = send(socket_, conn_.out.data() + done, conn_.out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      platform::Poke(wakeFd_);
      break;
    } else {
      conn_.sendFailed = true;
      platform::Poke(wakeFd_);
    }
  }
  conn_.out.erase(conn_.out.begin(), conn_.out.begin() + static_cast<long>(done));
  if (done > 0) conn_.outMoved = Clock::now();
}

// Under mutex_: whether the server's words are to be read now (see OutputQueueLimit),
// and when the receiver must look again at a server that takes nothing; gives the
// connection up, with the reason, once it has taken nothing for StallLimit.
bool Client::Reading(int &timeoutMs) {
  timeoutMs = -1;
  if (conn_.out.empty()) {
    conn_.outFull = false;
    return true;
  }
  const auto stalled = Clock::now() - conn_.outMoved;
  if (stalled >= stallLimit_) {
    char text[120];
    std::snprintf(text, sizeof text, "the network serial server took none of our bytes for %.1f s (it stopped reading)",
                  std::chrono::duration<double>(stallLimit_).count());
    conn_.lostReason = text;
    MarkLost();
    return false;
  }
  timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(stallLimit_ - stalled).count());
  if (conn_.out.size() >= OutputQueueLimit) conn_.outFull = true;
  if (conn_.out.size() <= OutputQueueLimit / 2) conn_.outFull = false;
  return !conn_.outFull;
}

// Under mutex_.
uint32_t Client::Queue(const Bytes &bytes) {
  if (Ended()) return win::ERROR_BAD_COMMAND;
  if (conn_.out.empty()) conn_.outMoved = Clock::now();
  conn_.out.insert(conn_.out.end(), bytes.begin(), bytes.end());
  Flush();
  return Ended() ? win::ERROR_BAD_COMMAND : 0;
}

void Client::Run() {
  for (;;) {
    short events = 0;
    bool draining, reads;
    int timeoutMs = -1;
    {
      std::lock_guard lock(mutex_);
      if (conn_.stopping || conn_.lost) return;
      draining = conn_.sendFailed;
      const bool reading = draining || Reading(timeoutMs);
      if (conn_.lost) return;
      // The caller reads what the socket brings, except for the calls that wait here
      // and what is left after a failed send.
      reads = draining || (reading && (!conn_.callerReads || conn_.waiters > 0));
      Watch(conn_.callerReads && reading && !draining);
      if (reads) events |= POLLIN;
      if (!conn_.out.empty() && !conn_.sendFailed) events |= POLLOUT;
    }
    // A socket looked at for nothing would still report its hang-up, over and over.
    pollfd p[2] = {{events != 0 ? socket_ : -1, events, 0}, {wakeFd_, POLLIN, 0}};
    // After a failed send, what is left in the socket is read without waiting for more.
    if (poll(p, 2, draining ? 0 : timeoutMs) < 0) {
      if (errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      MarkLost();
      return;
    }
    if (p[1].revents != 0) {
      platform::Drain(wakeFd_);
    }
    if (p[0].revents & POLLOUT) {
      std::lock_guard lock(mutex_);
      Flush();
    }
    if (!draining && (!reads || (p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)) continue;
    std::lock_guard lock(mutex_);
    if (conn_.stopping || conn_.lost) return;
    if (TakeIn(draining)) Notify();
  }
}

// Under mutex_.
void Client::Decode(const uint8_t *p, size_t n) {
  Bytes answer;
  for (size_t i = 0; i < n; ++i) {
    switch (conn_.decoder.Feed(p[i])) {
      case Token::Data:
        if (conn_.opening && conn_.openingText.size() < 256) conn_.openingText += static_cast<char>(conn_.decoder.byte);
        if (conn_.purgesPending > 0 && Clock::now() - conn_.purgeSent > PurgeAnswerCap) conn_.purgesPending = 0;
        if (conn_.purgesPending > 0) break;
        if (conn_.rx.size() >= ReceiveQueueLimit) {
          if (!conn_.rx.empty() && conn_.rx.back() > 0xFF) {
            conn_.rx.back() |= win::CE_RXOVER;
          } else {
            conn_.rx.push_back(0x100 | win::CE_RXOVER);
          }
          break;
        }
        conn_.rx.push_back(conn_.decoder.byte);
        break;
      case Token::Option:
        conn_.negotiation.Receive(answer, conn_.decoder.verb, conn_.decoder.option);
        conn_.decoder.binary = conn_.negotiation.remote[OPT_BINARY].on;
        break;
      case Token::Subneg: {
        ComPort c{};
        if (SplitComPort(conn_.decoder, c)) HandleComPort(c);
        break;
      }
      case Token::None:
      case Token::Command:
        break;
    }
  }
  if (!answer.empty()) Queue(answer);
}

// Under mutex_: a COM-PORT-OPTION command from the server.
void Client::HandleComPort(const ComPort &c) {
  uint8_t v = 0;
  bool question = conn_.asked > 0 && !conn_.configured;
  switch (c.command) {
    case SET_BAUDRATE + SERVER_OFFSET: {
      uint32_t baud = 0;
      if (question && ValueU32(c, baud)) {
        if (baud != 0) {
          conn_.current.baudRate = baud;
          conn_.known |= KnownBaud;
        }
        --conn_.asked;
      }
      break;
    }
    case SET_DATASIZE + SERVER_OFFSET:
      if (question && ValueU8(c, v)) {
        if (v >= 5 && v <= 8) {
          conn_.current.dataBits = v;
          conn_.known |= KnownData;
        }
        --conn_.asked;
      }
      break;
    case SET_PARITY + SERVER_OFFSET:
      if (question && ValueU8(c, v)) {
        if (ParityFromWire(v, conn_.current.parity)) conn_.known |= KnownParity;
        --conn_.asked;
      }
      break;
    case SET_STOPSIZE + SERVER_OFFSET:
      if (question && ValueU8(c, v)) {
        if (StopBitsFromWire(v, conn_.current.stopBits)) conn_.known |= KnownStop;
        --conn_.asked;
      }
      break;
    case SET_CONTROL + SERVER_OFFSET:
      ++conn_.controlAnswers;
      break;
    case NOTIFY_LINESTATE + SERVER_OFFSET: {
      if (!ValueU8(c, v)) break;
      uint16_t ce = 0;
      if (v & LINE_OVERRUN) ce |= win::CE_OVERRUN;
      if (v & LINE_PARITY) ce |= win::CE_RXPARITY;
      if (v & LINE_FRAMING) ce |= win::CE_FRAME;
      if (v & LINE_BREAK) ce |= win::CE_BREAK;
      if (ce == 0) break;
      // The report stands in the stream where it came, behind the character it tells
      // of (see Receive).
      if (!conn_.rx.empty() && conn_.rx.back() > 0xFF) {
        conn_.rx.back() |= ce;
      } else {
        conn_.rx.push_back(static_cast<uint16_t>(0x100 | ce));
      }
      break;
    }
    case NOTIFY_MODEMSTATE + SERVER_OFFSET:
      if (!ValueU8(c, v)) break;
      conn_.modem = v & (MODEM_CTS | MODEM_DSR | MODEM_RI | MODEM_DCD);
      conn_.modemKnown = true;
      ++conn_.modemReports;
      break;
    case PURGE_DATA + SERVER_OFFSET:
      conn_.purgeAnswered = true;
      if (ValueU8(c, v) && (v & PURGE_RECEIVE) && conn_.purgesPending > 0) --conn_.purgesPending;
      break;
    default:
      break;
  }
}

win::LineSettings Client::CurrentSettings() const {
  std::lock_guard lock(mutex_);
  win::LineSettings s = conn_.current;
  s.assumed = conn_.known != KnownAll;
  return s;
}

uint32_t Client::Configure(const win::LineSettings &s) {
  std::lock_guard lock(mutex_);
  if (Ended()) return win::ERROR_BAD_COMMAND;
  // A setting the server did not report may stand at anything (an earlier client may
  // have left its line at 19200 odd): it is sent whatever we assumed for it.
  Bytes out;
  auto unsure = [&](uint8_t bit, bool differs) { return (conn_.known & bit) == 0 || differs; };
  if (unsure(KnownBaud, s.baudRate != conn_.current.baudRate)) AppendBaudrate(out, SET_BAUDRATE, s.baudRate);
  if (unsure(KnownData, s.dataBits != conn_.current.dataBits)) AppendComPort(out, SET_DATASIZE, s.dataBits);
  if (unsure(KnownParity, s.parity != conn_.current.parity)) AppendComPort(out, SET_PARITY, ParityToWire(s.parity));
  if (unsure(KnownStop, s.stopBits != conn_.current.stopBits)) {
    AppendComPort(out, SET_STOPSIZE, StopBitsToWire(s.stopBits));
  }
  conn_.current = s;
  conn_.current.assumed = false;
  conn_.known = KnownAll;
  conn_.configured = true;
  return out.empty() ? 0 : Queue(out);
}

// Under mutex_.
void Client::ArmLineWait() {
  conn_.lineWait = true;
  conn_.lineSent = Clock::now();
  conn_.lineReports = conn_.modemReports;
  // The server answers SET-CONTROL commands in order: this change is answered when
  // the answers count up to it.
  conn_.lineAnswers = conn_.controlSent + 1;
}

uint32_t Client::SetCtsFlow(bool on) {
  std::lock_guard lock(mutex_);
  if (Ended()) return win::ERROR_BAD_COMMAND;
  if (conn_.ctsFlow == static_cast<int>(on)) return 0;
  conn_.ctsFlow = on;
  ++conn_.controlSent;
  Bytes out;
  AppendComPort(out, SET_CONTROL, on ? CONTROL_FLOW_HARDWARE : CONTROL_FLOW_NONE);
  return Queue(out);
}

uint32_t Client::SetRts(bool on) { return SetLine(conn_.rts, on, CONTROL_RTS_ON, CONTROL_RTS_OFF); }

uint32_t Client::SetDtr(bool on) { return SetLine(conn_.dtr, on, CONTROL_DTR_ON, CONTROL_DTR_OFF); }

uint32_t Client::SetLine(int &state, bool on, uint8_t onValue, uint8_t offValue) {
  std::lock_guard lock(mutex_);
  if (Ended()) return win::ERROR_BAD_COMMAND;
  // Only a change can come back as a report; setting a line as it is waits for nothing.
  if (state != static_cast<int>(on)) ArmLineWait();
  state = on;
  ++conn_.controlSent;
  Bytes out;
  AppendComPort(out, SET_CONTROL, on ? onValue : offValue);
  return Queue(out);
}

uint32_t Client::SetBreak(bool on) {
  std::lock_guard lock(mutex_);
  if (Ended()) return win::ERROR_BAD_COMMAND;
  ++conn_.controlSent;
  Bytes out;
  AppendComPort(out, SET_CONTROL, on ? CONTROL_BREAK_ON : CONTROL_BREAK_OFF);
  return Queue(out);
}

uint32_t Client::Purge(bool rx, bool tx) {
  if (!rx && !tx) return 0;
  std::lock_guard lock(mutex_);
  if (Ended()) return win::ERROR_BAD_COMMAND;
  if (rx) {
    DropReceivedData();
    // Data still on its way left the server before the purge. It can be told from
    // what follows only by the server's answer, so only a server known to answer
    // purges gets its data held back until then.
    if (conn_.purgeAnswered) {
      ++conn_.purgesPending;
      conn_.purgeSent = Clock::now();
    }
  }
  Bytes out;
  AppendComPort(out, PURGE_DATA, static_cast<uint8_t>((rx ? PURGE_RECEIVE : 0) | (tx ? PURGE_TRANSMIT : 0)));
  return Queue(out);
}

long Client::Send(const uint8_t *data, size_t n, uint32_t &error) {
  std::lock_guard lock(mutex_);
  if (Ended()) {
    error = win::ERROR_BAD_COMMAND;
    return -1;
  }
  bool binary = conn_.negotiation.local[OPT_BINARY].on;
  if (conn_.out.empty()) conn_.outMoved = Clock::now();
  // Each byte takes at most two in the queue.
  const size_t room = conn_.out.size() < SendQueueLimit ? (SendQueueLimit - conn_.out.size()) / 2 : 0;
  const size_t taken = std::min(n, room);
  AppendData(conn_.out, data, taken, binary);
  Flush();
  if (Ended()) {
    error = win::ERROR_BAD_COMMAND;
    return -1;
  }
  return static_cast<long>(taken);
}

bool Client::OutputEmpty() const {
  std::lock_guard lock(mutex_);
  return conn_.out.empty();
}

// Under mutex_: the received data goes; the line errors reported with it stay, as one
// report, since they are the port's error state and not data.
void Client::DropReceivedData() {
  uint16_t reported = 0;
  for (uint16_t e : conn_.rx)
    if (e > 0xFF) reported |= e;
  conn_.rx.clear();
  if (reported != 0) conn_.rx.push_back(reported);
}

long Client::Receive(uint8_t *data, size_t n, uint32_t &errors, uint32_t &error) {
  std::lock_guard lock(mutex_);
  errors = 0;
  if (conn_.rx.empty()) {
    if (!conn_.lost) return 0;
    error = win::ERROR_BAD_COMMAND;
    return -1;
  }
  // A server reports a line error once it has seen the damaged character, that is
  // after it: the report belongs to the byte before it, which ends the batch; one
  // with no byte before it in the queue belongs to a byte taken earlier and comes
  // alone.
  size_t k = 0;
  while (k < n && !conn_.rx.empty()) {
    uint16_t e = conn_.rx.front();
    conn_.rx.pop_front();
    if (e > 0xFF) {
      errors = e & 0xFF;
      break;
    }
    data[k++] = static_cast<uint8_t>(e);
    if (!conn_.rx.empty() && conn_.rx.front() > 0xFF) {
      errors = conn_.rx.front() & 0xFF;
      conn_.rx.pop_front();
      break;
    }
  }
  return static_cast<long>(k);
}

bool Client::WaitReceive(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  Waiting waiting(*this);
  changed_.wait_until(lock, deadline, [&] { return conn_.lost || !conn_.rx.empty(); });
  return !conn_.rx.empty();
}

uint32_t Client::ModemStatus(uint32_t &ms) {
  std::unique_lock lock(mutex_);
  if (conn_.lineWait) {
    Waiting waiting(*this);
    auto cap = conn_.lineSent + LineReportCap;
    auto floor = conn_.lineSent + LineReportFloor;
    for (;;) {
      if (conn_.lost || conn_.modemReports > conn_.lineReports) break;
      auto now = Clock::now();
      // A server that left a line change unanswered (one in front of a device without
      // modem lines) is not waited for again beyond the floor.
      bool answered = conn_.controlAnswers >= conn_.lineAnswers || conn_.controlUnanswered;
      if (answered && now >= floor) break;
      if (now >= cap) {
        conn_.controlUnanswered = true;
        break;
      }
      changed_.wait_until(lock, answered ? floor : cap);
    }
    conn_.lineWait = false;
  }
  if (conn_.lost) return win::ERROR_BAD_COMMAND;
  if (!conn_.modemKnown) return win::ERROR_NOT_SUPPORTED;
  ms = conn_.modem;
  return 0;
}

}  // namespace rfc2217
