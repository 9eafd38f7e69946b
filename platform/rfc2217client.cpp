/*
 * Runs the client end of a remote serial port: it connects, negotiates the Telnet options and
 * offers blocking calls for data, settings and control lines. Open starts a receiver thread that
 * decodes what arrives, updates the shared state under mutex_ and wakes waiters through changed_.
 * Configure, the line setters, Purge and Write hold sendMutex_ while they build and send, so the
 * stream keeps the order of the recorded state; where both mutexes are held, sendMutex_ is taken
 * first. Once lost_ is set, sending fails until another Open connects. Close joins the receiver
 * before closing the descriptors it polls.
 */
#include "platform/rfc2217client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace rfc2217 {

namespace {

using namespace std::chrono_literals;

// How long a modem-status read waits for the server's report of a line change: at
// least this long (and for the server's answer to the change), at most the cap.
constexpr auto LineReportFloor = 50ms;
constexpr auto LineReportCap = 1000ms;
// A purge answer that never comes stops holding back data after this long.
constexpr auto PurgeAnswerCap = 1000ms;
// A send that cannot complete within this time leaves the stream broken.
constexpr auto SendCap = 2000ms;
// Received bytes kept before further ones are dropped as an overrun.
constexpr size_t ReceiveQueueLimit = 64 * 1024;
// The line errors the client asks the server to report.
constexpr uint8_t LineErrorMask = LINE_BREAK | LINE_FRAMING | LINE_PARITY | LINE_OVERRUN;

// Ports held open by this process, by the numeric address of the server: a second
// opening is refused like that of a local port held without sharing.
std::mutex holdMutex;
std::set<std::string> &Held() {
  static std::set<std::string> held;
  return held;
}

bool HostChar(char c, bool bracketed) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '.' || c == '-') return true;
  return bracketed ? (c == ':' || c == '%') : c == '_';
}

// Rounds up, so that 0.4 ms left becomes 1 and a poll loop does not spin on zero timeouts. A
// deadline already past gives 0, never a negative number, which poll would take as waiting for
// ever.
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
    // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
    if (r > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
    // Open reads errno to tell a timeout from other failures, which is also why it is kept across
    // the close below.
    errno = r > 0 ? err : ETIMEDOUT;
  }
  int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

// Names the server by the address actually reached, so two host names that lead to the same
// address and port give the same key. Empty on failure, which Open treats as a refusal.
std::string PeerKey(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return {};
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  return std::string(host) + " " + port;
}

void TuneSocket(int fd) {
  int one = 1;
  // Every byte of the reader's protocol waits for an answer: no coalescing.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A server that vanishes without a word is noticed within about half a minute.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // An idle connection is probed after 10 s and then every 5 s, up to 3 times; the 20000 ms limits
  // how long sent data may stay unacknowledged.
  int idle = 10, interval = 5, count = 3;
  unsigned userTimeout = 20000;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

}  // namespace

// Takes the scheme in either case, then host:port with nothing after it, and writes out only on
// success. The port is rebuilt from its number, so a port of 04000 comes out as 4000.
bool ParseUrl(std::string_view value, Endpoint &out) {
  constexpr std::string_view scheme = "rfc2217://";
  if (value.size() <= scheme.size() || value.size() > 300) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  std::string_view rest = value.substr(scheme.size());
  std::string_view host, port;
  bool bracketed = !rest.empty() && rest[0] == '[';
  if (bracketed) {
    size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    if (!HostChar(c, bracketed)) return false;
  }
  if (port.empty() || port.size() > 5) return false;
  unsigned number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number < 1 || number > 65535) return false;
  out.host = std::string(host);
  out.port = std::to_string(number);
  return true;
}

Client::Client() = default;

Client::~Client() { Close(); }

// The callback runs without mutex_, on the receiver thread or on a thread whose send failed. In
// the latter case sendMutex_ is still held, so the callback must neither send nor call Close,
// which would also make the receiver wait for itself.
void Client::SetOnChange(std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(onChange);
}

// Returns 0 or an error code, and leaves the client closed on any error. The timeout covers
// connecting to all addresses and the negotiation together; the name lookup uses it up too but is
// not cut short by it.
uint32_t Client::Open(std::string_view url, std::chrono::milliseconds timeout) {
  Close();
  Endpoint ep;
  if (!ParseUrl(url, ep)) return ErrorInvalidParameter;
  auto deadline = Clock::now() + timeout;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *list = nullptr;
  if (getaddrinfo(ep.host.c_str(), ep.port.c_str(), &hints, &list) != 0) return ErrorFileNotFound;
  int fd = -1;
  bool timedOut = false;
  for (addrinfo *ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = ConnectOne(ai, deadline);
    if (fd < 0 && errno == ETIMEDOUT) timedOut = true;
  }
  freeaddrinfo(list);
  if (fd < 0) return timedOut ? ErrorSemTimeout : ErrorFileNotFound;

  std::string key = PeerKey(fd);
  {
    std::lock_guard lock(holdMutex);
    // From here the key is claimed: the eventfd failure below gives it back itself, later failures
    // leave that to Close.
    if (key.empty() || !Held().insert(key).second) {
      close(fd);
      return ErrorAccessDenied;
    }
  }
  TuneSocket(fd);
  // Lets Close wake the receiver out of its poll without touching the socket.
  int stopFd = eventfd(0, EFD_CLOEXEC);
  if (stopFd < 0) {
    uint32_t err = static_cast<uint32_t>(errno);
    close(fd);
    std::lock_guard lock(holdMutex);
    Held().erase(key);
    return err;
  }

  Bytes hello;
  {
    std::lock_guard lock(mutex_);
    socket_ = fd;
    stopFd_ = stopFd;
    holdKey_ = key;
    decoder_ = Decoder{};
    negotiation_ = Negotiation{};
    rx_.clear();
    lost_ = false;
    haveSettings_ = false;
    // -1 stands for not set yet, so the first SetRts or SetDtr counts as a change whichever way it
    // goes.
    rts_ = dtr_ = -1;
    answeredBaud_ = 0;
    modem_ = 0;
    modemKnown_ = false;
    modemReports_ = controlAnswers_ = 0;
    errors_ = events_ = 0;
    lineWait_ = false;
    purgesPending_ = 0;
    for (uint8_t o : {OPT_BINARY, OPT_SGA}) {
      negotiation_.RequestLocal(hello, o);
      negotiation_.RequestRemote(hello, o);
    }
    negotiation_.RequestLocal(hello, OPT_COMPORT);
    // Some servers offer the option from their side too; it costs nothing to agree.
    negotiation_.remote[OPT_COMPORT].accept = true;
    purgeAnswered_ = false;
  }
  // Started only now because Receive reads socket_ and stopFd_ without the mutex; they stay put
  // until Close has joined it. The wait below depends on it, as it handles the server's answers.
  receiver_ = std::thread([this] { Receive(); });

  uint32_t result = 0;
  bool sent;
  {
    std::lock_guard send(sendMutex_);
    sent = Send(hello);
  }
  if (!sent) {
    result = ErrorAccessDenied;
  } else {
    std::unique_lock lock(mutex_);
    // The server answers in order, so once COM-PORT-OPTION is answered, the options
    // asked for before it are too.
    const Negotiation::Side &comPort = negotiation_.local[OPT_COMPORT];
    changed_.wait_until(lock, deadline, [&] { return lost_ || !comPort.asked; });
    // Looked at before lost_: a server that agreed and then hung up gets past this and fails when
    // the masks are sent.
    if (comPort.on) {
      result = 0;
    } else if (comPort.refused) {
      result = ErrorNotSupported;
    } else if (lost_) {
      // Accepted and dropped at once: the server serves someone else.
      result = ErrorAccessDenied;
    } else {
      result = ErrorSemTimeout;
    }
  }
  if (result == 0) {
    Bytes masks;
    AppendComPort(masks, SET_LINESTATE_MASK, LineErrorMask);
    AppendComPort(masks, SET_MODEMSTATE_MASK, 0xFF);
    // Whatever the server still holds from an earlier client goes; its answer also
    // tells whether it answers purges at all (see Purge).
    AppendComPort(masks, PURGE_DATA, PURGE_BOTH);
    std::lock_guard send(sendMutex_);
    if (!Send(masks)) result = ErrorDeviceNotConnected;
  }
  if (result != 0) Close();
  return result;
}

// Can be called when nothing is open, as each step checks for something to release. The join comes
// before the locks because the receiver takes both mutexes itself and might never finish.
void Client::Close() {
  if (receiver_.joinable()) {
    uint64_t one = 1;
    ssize_t ignored = write(stopFd_, &one, sizeof one);
    (void)ignored;
    receiver_.join();
  }
  std::lock_guard send(sendMutex_);
  std::lock_guard lock(mutex_);
  // With sendMutex_ held no Send is still using the descriptor, whose number the system may hand
  // out again.
  if (socket_ >= 0) close(socket_);
  if (stopFd_ >= 0) close(stopFd_);
  socket_ = stopFd_ = -1;
  if (!holdKey_.empty()) {
    std::lock_guard hold(holdMutex);
    Held().erase(holdKey_);
    holdKey_.clear();
  }
  lost_ = true;
  changed_.notify_all();
}

bool Client::IsOpen() const {
  std::lock_guard lock(mutex_);
  return socket_ >= 0;
}

bool Client::Lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

void Client::MarkLost() {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (lost_) return;
    lost_ = true;
    notify = onChange_;
  }
  changed_.notify_all();
  if (notify) notify();
}

// The caller holds sendMutex_, which keeps two commands from mixing in the stream and Close from
// taking fd away once mutex_ is released. True means handed to the local socket, not received by
// the server.
bool Client::Send(const Bytes &bytes) {
  int fd;
  {
    std::lock_guard lock(mutex_);
    if (lost_ || socket_ < 0) return false;
    fd = socket_;
  }
  size_t done = 0;
  auto deadline = Clock::now() + SendCap;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, Remaining(deadline)) > 0) continue;
      if (Clock::now() < deadline) continue;
    }
    // Part of a command may have gone: the stream cannot be trusted any more.
    MarkLost();
    return false;
  }
  return true;
}

void Client::Receive() {
  uint8_t buffer[4096];
  for (;;) {
    pollfd p[2] = {{socket_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      MarkLost();
      return;
    }
    // Tested before the socket so that Close wins over a steady flow of data.
    if (p[1].revents != 0) return;
    ssize_t n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      MarkLost();
      return;
    }
    Bytes answer;
    std::function<void()> notify;
    {
      std::lock_guard lock(mutex_);
      for (ssize_t i = 0; i < n; ++i) {
        switch (decoder_.Feed(buffer[i])) {
          case Token::Data:
            // Timed from the latest purge; once it runs out, all outstanding answers are given up
            // together.
            if (purgesPending_ > 0 && Clock::now() - purgeSent_ > PurgeAnswerCap) purgesPending_ = 0;
            if (purgesPending_ > 0) break;
            // A full queue drops the newest bytes and keeps the older ones; commands in the stream
            // are still decoded.
            if (rx_.size() >= ReceiveQueueLimit) {
              errors_ |= CeRxover;
              events_ |= EvErr;
              break;
            }
            rx_.push_back(decoder_.byte);
            events_ |= EvRxchar;
            break;
          case Token::Option:
            negotiation_.Receive(answer, decoder_.verb, decoder_.option);
            // A change takes effect with the very next byte, which may already be in this buffer.
            decoder_.binary = negotiation_.remote[OPT_BINARY].on;
            break;
          case Token::Subneg: {
            ComPort c{};
            if (SplitComPort(decoder_, c)) HandleComPort(c);
            break;
          }
          case Token::None:
          case Token::Command:
            break;
        }
      }
      notify = onChange_;
    }
    changed_.notify_all();
    if (!answer.empty()) {
      std::lock_guard send(sendMutex_);
      Send(answer);
    }
    if (notify) notify();
  }
}

// Runs with mutex_ held by Receive. Answers carry the command plus 100, so a SET_BAUDRATE answer
// arrives as 101; a speed or state report that is too short is ignored.
void Client::HandleComPort(const ComPort &c) {
  uint8_t v = 0;
  switch (c.command) {
    case SET_BAUDRATE + SERVER_OFFSET: {
      uint32_t baud = 0;
      if (ValueU32(c, baud)) answeredBaud_ = baud;
      break;
    }
    case SET_CONTROL + SERVER_OFFSET:
      ++controlAnswers_;
      break;
    case NOTIFY_LINESTATE + SERVER_OFFSET: {
      if (!ValueU8(c, v)) break;
      uint32_t ce = 0;
      if (v & LINE_OVERRUN) ce |= CeOverrun;
      if (v & LINE_PARITY) ce |= CeRxparity;
      if (v & LINE_FRAMING) ce |= CeFrame;
      if (v & LINE_BREAK) {
        ce |= CeBreak;
        events_ |= EvBreak;
      }
      if (ce != 0) {
        errors_ |= ce;
        events_ |= EvErr;
      }
      break;
    }
    case NOTIFY_MODEMSTATE + SERVER_OFFSET: {
      if (!ValueU8(c, v)) break;
      // With CTS on before, a report of 0x30 (CTS and DSR) differs in 0x20 and raises EvDsr; 0x12
      // raises it too, since its delta bit says DSR moved in between.
      uint8_t lines = v & (MODEM_CTS | MODEM_DSR | MODEM_RI | MODEM_DCD);
      // Lines are taken as off until the first report.
      uint8_t changed = static_cast<uint8_t>(lines ^ modem_);
      // Deltas the server saw between two reports count as changes too.
      if (changed & MODEM_CTS || v & MODEM_DELTA_CTS) events_ |= EvCts;
      if (changed & MODEM_DSR || v & MODEM_DELTA_DSR) events_ |= EvDsr;
      if (changed & MODEM_DCD || v & MODEM_DELTA_DCD) events_ |= EvRlsd;
      if (changed & MODEM_RI || v & MODEM_RI_TRAILING) events_ |= EvRing;
      modem_ = lines;
      modemKnown_ = true;
      ++modemReports_;
      break;
    }
    case PURGE_DATA + SERVER_OFFSET:
      purgeAnswered_ = true;
      // The answer to a transmit-only purge carries 2 and must not lower the count, which Purge
      // raises only for receive purges.
      if (ValueU8(c, v) && (v & PURGE_RECEIVE) && purgesPending_ > 0) --purgesPending_;
      break;
    default:
      break;
  }
}

bool Client::Configure(const Settings &s) {
  std::lock_guard send(sendMutex_);
  Bytes out;
  {
    std::lock_guard lock(mutex_);
    if (lost_) return false;
    bool all = !haveSettings_;
    if (all || s.baud != sent_.baud) AppendBaudrate(out, SET_BAUDRATE, s.baud);
    if (all || s.dataBits != sent_.dataBits) AppendComPort(out, SET_DATASIZE, s.dataBits);
    if (all || s.parity != sent_.parity) AppendComPort(out, SET_PARITY, ParityToWire(s.parity));
    if (all || s.stopBits != sent_.stopBits) AppendComPort(out, SET_STOPSIZE, StopBitsToWire(s.stopBits));
    if (all || s.ctsFlow != sent_.ctsFlow) {
      AppendComPort(out, SET_CONTROL, s.ctsFlow ? CONTROL_FLOW_HARDWARE : CONTROL_FLOW_NONE);
    }
    // Recorded before the send: if that fails the connection is lost, and Open starts over with
    // haveSettings_ cleared.
    sent_ = s;
    haveSettings_ = true;
  }
  return out.empty() || Send(out);
}

// Notes the counters before the command leaves, so that even an instant reply counts as new in
// ModemStatus. The unused parameter shows that mutex_ must be held.
void Client::ArmLineWait(std::unique_lock<std::mutex> &) {
  lineWait_ = true;
  lineSent_ = Clock::now();
  lineReports_ = modemReports_;
  lineAnswers_ = controlAnswers_;
}

bool Client::SetRts(bool on) {
  std::lock_guard send(sendMutex_);
  Bytes out;
  {
    std::unique_lock lock(mutex_);
    if (lost_) return false;
    // Only a change can be reported back; setting a line as it is waits for nothing.
    if (rts_ != static_cast<int>(on)) ArmLineWait(lock);
    rts_ = on;
    AppendComPort(out, SET_CONTROL, on ? CONTROL_RTS_ON : CONTROL_RTS_OFF);
  }
  return Send(out);
}

bool Client::SetDtr(bool on) {
  std::lock_guard send(sendMutex_);
  Bytes out;
  {
    std::unique_lock lock(mutex_);
    if (lost_) return false;
    if (dtr_ != static_cast<int>(on)) ArmLineWait(lock);
    dtr_ = on;
    AppendComPort(out, SET_CONTROL, on ? CONTROL_DTR_ON : CONTROL_DTR_OFF);
  }
  return Send(out);
}

bool Client::Purge(bool rx, bool tx) {
  if (!rx && !tx) return true;
  std::lock_guard send(sendMutex_);
  Bytes out;
  {
    std::lock_guard lock(mutex_);
    if (lost_) return false;
    if (rx) {
      rx_.clear();
      // Data still on its way left the server before the purge. It can be told from
      // what follows only by the server's answer, so only a server known to answer
      // purges gets its data held back until then.
      if (purgeAnswered_) {
        ++purgesPending_;
        purgeSent_ = Clock::now();
      }
    }
    AppendComPort(out, PURGE_DATA, static_cast<uint8_t>((rx ? PURGE_RECEIVE : 0) | (tx ? PURGE_TRANSMIT : 0)));
  }
  return Send(out);
}

// Returns n, 0 when CTS is still off at the deadline, or -1 when the connection is lost. The
// deadline bounds only the wait for CTS; sending has its own limit in Send.
long Client::Write(const uint8_t *data, size_t n, Clock::time_point deadline) {
  {
    std::unique_lock lock(mutex_);
    // Hold the data back while the far end's CTS is reported off, as a local port
    // with CTS output flow control would.
    changed_.wait_until(lock, deadline, [&] {
      return lost_ || !sent_.ctsFlow || !modemKnown_ || (modem_ & MODEM_CTS) != 0;
    });
    if (lost_) return -1;
    if (sent_.ctsFlow && modemKnown_ && (modem_ & MODEM_CTS) == 0) return 0;
  }
  // Taken only after the wait, so that lines and settings can still be changed while CTS is off.
  std::lock_guard send(sendMutex_);
  Bytes out;
  {
    std::lock_guard lock(mutex_);
    if (lost_) return -1;
    AppendData(out, data, n, negotiation_.local[OPT_BINARY].on);
  }
  return Send(out) ? static_cast<long>(n) : -1;
}

long Client::Read(uint8_t *data, size_t n) {
  std::lock_guard lock(mutex_);
  // Bytes received before a loss are still handed out; -1 comes only once the queue is empty.
  if (rx_.empty()) return lost_ ? -1 : 0;
  size_t k = std::min(n, rx_.size());
  std::copy_n(rx_.begin(), k, data);
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(k));
  return static_cast<long>(k);
}

// True even after a loss while bytes are left, matching Read.
bool Client::WaitReadable(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return lost_ || !rx_.empty(); });
  return !rx_.empty();
}

size_t Client::Queued() const {
  std::lock_guard lock(mutex_);
  return rx_.size();
}

// Gives a recent SetRts or SetDtr time to show in the status. With the change at 0 ms, a modem
// report at 30 ms ends the wait at once; a bare answer at 20 ms waits on to 50 ms; with neither it
// ends at 1000 ms.
bool Client::ModemStatus(uint32_t &ms) {
  std::unique_lock lock(mutex_);
  if (lineWait_) {
    auto cap = lineSent_ + LineReportCap;
    auto floor = lineSent_ + LineReportFloor;
    for (;;) {
      if (lost_ || modemReports_ > lineReports_) break;
      auto now = Clock::now();
      bool answered = controlAnswers_ > lineAnswers_;
      if (now >= cap || (answered && now >= floor)) break;
      changed_.wait_until(lock, answered ? floor : cap);
    }
    lineWait_ = false;
  }
  if (lost_) return false;
  ms = modem_;
  return true;
}

uint32_t Client::TakeErrors() {
  std::lock_guard lock(mutex_);
  // Reading clears, so each collected error is reported to one caller only.
  return std::exchange(errors_, 0);
}

uint32_t Client::TakeEvents() {
  std::lock_guard lock(mutex_);
  return std::exchange(events_, 0);
}

Settings Client::SentSettings() const {
  std::lock_guard lock(mutex_);
  // What Configure last sent, not what the server confirmed.
  return sent_;
}

uint32_t Client::AnsweredBaud() const {
  std::lock_guard lock(mutex_);
  return answeredBaud_;
}

}  // namespace rfc2217
