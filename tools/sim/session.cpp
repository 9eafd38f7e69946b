#include "tools/sim/session.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "platform/ports/line.h"
#include "platform/rfc2217/rfc2217codec.h"
#include "platform/trace/porttrace.h"
#include "platform/trace/portopening.h"
#include "platform/win/win32.h"

namespace simserver {
namespace {

using namespace rfc2217;
using Clock = port::Clock;

constexpr char Signature[] = "morvidt-sim";
// How often the modem lines are read for changes the line's descriptor does not show
// (a tty's, a ring indicator coming on).
constexpr auto ModemPoll = std::chrono::milliseconds(10);
// How soon data the line did not take is offered again when nothing on the line will
// say that it may take more (a tty's full output buffer, CTS held low on a line whose
// modem lines are polled).
constexpr auto SendRetry = std::chrono::milliseconds(2);
// A client that takes nothing for this long is dropped.
constexpr int SendCapMs = 5000;
// Bytes taken from the client's queue to be handed to the line at a time.
constexpr size_t WriteChunk = 512;
// Client bytes kept waiting for the port before the socket is left unread (and TCP
// holds the client back).
constexpr size_t QueueLimit = 64 * 1024;
// The device's bytes gathered for the client before they are sent on.
constexpr size_t OutLimit = 64 * 1024;
// The device's bytes kept while the client has paused the data, as a UART's receive
// queue holds them.
constexpr size_t HeldLimit = 4096;

// A client command that waits its turn behind the data before it: a data byte, or a
// line setting (or a question about one).
struct Item {
  bool data;
  uint8_t command;  // SET_BAUDRATE .. SET_STOPSIZE
  uint32_t value;   // the byte, or the setting's value
};

class Session {
 public:
  Session(int fd, port::Line &line, const Settings &settings)
      : fd_(fd), line_(line), unansweredQueries_(settings.unansweredQueries), idleLimit_(settings.idleLimit) {}
  bool Start(std::string &error);
  void Run();
  bool Failed(std::string &error) const {
    error = error_;
    return !error_.empty();
  }
  bool Idled() const { return idled_; }

 private:
  // Socket side.
  void ReadSocket();
  bool ClientLeft() const;
  void Token(Token t);
  void ComPortCommand(const ComPort &c);
  void Control(uint8_t value);
  void Purge(uint8_t value);
  void Answer(uint8_t command, uint8_t value);
  bool ComPortOn() const { return negotiation_.remote[OPT_COMPORT].on; }
  void Flush();

  // Line side.
  void Pump();
  bool MayNotSend();
  void ApplySetting(const Item &item);
  bool Configure(const win::LineSettings &s, bool ctsFlow);
  void ReceiveFromLine();
  void ReportModem(bool force);
  void ReportLineErrors(Bytes &to, uint32_t errors);
  void Resume();
  void Drop();
  Clock::time_point NextMoment(Clock::time_point now);
  void PortFailed(const char *what);

  int fd_;
  port::Line &line_;
  bool unansweredQueries_;  // a setting asked about (value 0) gets no answer
  std::chrono::seconds idleLimit_;  // 0: a quiet client is never dropped
  // When the client last sent something or was sent data (modem and line reports
  // do not count: they come without anyone using the port).
  Clock::time_point active_ = Clock::now();
  bool idled_ = false;
  // The client's bytes taken from the queue and not yet handed to the line.
  std::vector<uint8_t> writeBuffer_;
  size_t written_ = 0;
  bool stalled_ = false;  // the line took none of them at the last offer
  win::LineSettings settings_{};
  bool ctsFlow_ = false;  // bytes go out only while CTS is on
  bool rts_ = true, dtr_ = true, break_ = false;

  Decoder decoder_;
  Negotiation negotiation_;
  Bytes out_;
  std::deque<Item> queue_;
  bool suspended_ = false;
  Bytes heldOut_;    // what the device sent while the client had paused, as it goes out
  size_t held_ = 0;  // the device's bytes in it
  bool overrun_ = false;  // bytes were dropped since
  bool socketFull_ = false;  // the socket is left unread until the queue drains
  Clock::time_point modemPolled_{};
  uint8_t lineMask_ = 0;        // RFC 2217 defaults
  uint8_t modemMask_ = 0xFF;
  uint8_t lines_ = 0;           // modem lines as last reported (or found at the start)
  bool alive_ = true;
  std::string error_;
};

bool Session::Start(std::string &error) {
  // The line as the client finds a freshly opened one: raw, no flow control, RTS and
  // DTR on, and nothing of an earlier user's left in it.
  settings_ = line_.Settings();
  if (!line_.Purge(port::ClearRx | port::ClearTx)) {
    error = "cannot set the port up (error " + std::to_string(line_.GoneError()) + ")";
    return false;
  }
  uint32_t ms = 0;
  if (line_.ModemStatus(ms) == 0) lines_ = static_cast<uint8_t>(ms & 0xF0);
  for (uint8_t o : {OPT_BINARY, OPT_SGA}) {
    negotiation_.local[o].accept = true;
    negotiation_.remote[o].accept = true;
  }
  negotiation_.remote[OPT_COMPORT].accept = true;
  // Data is binary both ways unless the client refuses; a client that never asks
  // would otherwise have a CR NUL pair in its data taken for a bare CR.
  negotiation_.RequestLocal(out_, OPT_BINARY);
  negotiation_.RequestRemote(out_, OPT_BINARY);
  return true;
}

void Session::Run() {
  Flush();  // the server's own requests
  bool lineNews = true;
  while (alive_) {
    // The device's bytes first, each line error ahead of the byte it came with; then
    // the lines, the client's data and settings, and what all of it says back. While
    // the line has enough of the client's bytes waiting the socket is not read, but
    // watched for the client's leaving: the port is free for the next at once, not
    // once the bytes of one gone have crossed the line.
    ReceiveFromLine();
    Clock::time_point now = Clock::now();
    if (lineNews || now - modemPolled_ >= ModemPoll) {
      if (now - modemPolled_ >= ModemPoll) modemPolled_ = now;
      ReportModem(false);
    }
    Pump();
    if (idleLimit_.count() > 0 && now - active_ >= idleLimit_) {
      idled_ = true;
      alive_ = false;
    }
    // The line has taken enough of what waited: read the socket on.
    if (alive_ && socketFull_ && queue_.size() < QueueLimit / 2) {
      socketFull_ = false;
      ReadSocket();
    }
    Flush();
    if (!alive_) break;
    pollfd client{fd_, static_cast<short>(socketFull_ ? POLLRDHUP : POLLIN), 0};
    const bool woke = line_.Wait(&client, 1, NextMoment(Clock::now()));
    lineNews = woke;
    if (client.revents != 0) {
      if (!socketFull_) {
        ReadSocket();
      } else if (ClientLeft()) {
        alive_ = false;
      }
    }
  }
}

// The next moment the loop has something to do by time alone (the line's own moments
// are the line's to wait for).
Clock::time_point Session::NextMoment(Clock::time_point now) {
  Clock::time_point due = modemPolled_ + ModemPoll;
  if (idleLimit_.count() > 0) due = std::min(due, active_ + idleLimit_);
  if (stalled_ && written_ < writeBuffer_.size() && line_.NextDue() == Clock::time_point::max())
    due = std::min(due, now + SendRetry);
  return due;
}

// ---- the client's side ----

void Session::ReadSocket() {
  uint8_t buffer[4096];
  while (queue_.size() < QueueLimit) {
    ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      alive_ = false;  // the client left
      return;
    }
    active_ = Clock::now();
    for (ssize_t i = 0; i < n; ++i) Token(decoder_.Feed(buffer[i]));
    // A short read took all there was: what comes later the next poll reports.
    if (static_cast<size_t>(n) < sizeof buffer) break;
  }
  socketFull_ = queue_.size() >= QueueLimit;
  Pump();
}

// The client closed or reset its end, whatever it sent before still unread.
bool Session::ClientLeft() const {
  pollfd p{fd_, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void Session::Token(rfc2217::Token t) {
  switch (t) {
    case Token::Data:
      queue_.push_back({true, 0, decoder_.byte});
      break;
    case Token::Option: {
      bool comPort = ComPortOn();
      negotiation_.Receive(out_, decoder_.verb, decoder_.option);
      decoder_.binary = negotiation_.remote[OPT_BINARY].on;
      // A client that has just agreed to the option learns where the lines stand.
      if (!comPort && ComPortOn()) ReportModem(true);
      break;
    }
    case Token::Subneg: {
      ComPort c{};
      if (SplitComPort(decoder_, c)) ComPortCommand(c);
      break;
    }
    case Token::None:
    case Token::Command:
      break;
  }
}

void Session::Answer(uint8_t command, uint8_t value) {
  AppendComPort(out_, static_cast<uint8_t>(command + SERVER_OFFSET), value);
}

void Session::ComPortCommand(const ComPort &c) {
  uint8_t v = 0;
  bool hasValue = ValueU8(c, v);
  switch (c.command) {
    case SIGNATURE:
      // An empty signature asks for ours; a client's own is only for logs.
      if (c.length == 0) {
        AppendComPort(out_, SIGNATURE + SERVER_OFFSET, reinterpret_cast<const uint8_t *>(Signature),
                      sizeof Signature - 1);
      }
      break;
    case SET_BAUDRATE: {
      uint32_t baud = 0;
      if (ValueU32(c, baud)) queue_.push_back({false, SET_BAUDRATE, baud});
      break;
    }
    case SET_DATASIZE:
    case SET_PARITY:
    case SET_STOPSIZE:
      if (hasValue) queue_.push_back({false, c.command, v});
      break;
    case SET_CONTROL:
      if (hasValue) Control(v);
      break;
    case NOTIFY_LINESTATE:
      Answer(NOTIFY_LINESTATE, static_cast<uint8_t>(written_ < writeBuffer_.size() ? 0 : LINE_THRE | LINE_TSRE));
      break;
    case NOTIFY_MODEMSTATE:
      ReportModem(true);
      break;
    case FLOWCONTROL_SUSPEND:
      suspended_ = true;
      break;
    case FLOWCONTROL_RESUME:
      Resume();
      break;
    case SET_LINESTATE_MASK:
      if (!hasValue) break;
      lineMask_ = v;
      Answer(SET_LINESTATE_MASK, v);
      break;
    case SET_MODEMSTATE_MASK:
      if (!hasValue) break;
      modemMask_ = v;
      Answer(SET_MODEMSTATE_MASK, v);
      // The client learns where the lines stand now.
      ReportModem(true);
      break;
    case PURGE_DATA:
      if (hasValue) Purge(v);
      break;
    default:
      break;
  }
}

void Session::Control(uint8_t value) {
  switch (value) {
    case CONTROL_FLOW_NONE:
    case CONTROL_FLOW_HARDWARE:
      Configure(settings_, value == CONTROL_FLOW_HARDWARE);
      Answer(SET_CONTROL, ctsFlow_ ? CONTROL_FLOW_HARDWARE : CONTROL_FLOW_NONE);
      return;
    case CONTROL_FLOW_REQUEST:
    case CONTROL_FLOW_XONXOFF:  // not offered: the answer tells what is in force
    case 17:                    // DCD flow control
    case 19:                    // DSR flow control
      Answer(SET_CONTROL, ctsFlow_ ? CONTROL_FLOW_HARDWARE : CONTROL_FLOW_NONE);
      return;
    case CONTROL_BREAK_REQUEST:
      Answer(SET_CONTROL, break_ ? CONTROL_BREAK_ON : CONTROL_BREAK_OFF);
      return;
    case CONTROL_BREAK_ON:
    case CONTROL_BREAK_OFF:
      if (line_.SetBreak(value == CONTROL_BREAK_ON) == 0) break_ = value == CONTROL_BREAK_ON;
      Answer(SET_CONTROL, break_ ? CONTROL_BREAK_ON : CONTROL_BREAK_OFF);
      return;
    case CONTROL_DTR_REQUEST:
      Answer(SET_CONTROL, dtr_ ? CONTROL_DTR_ON : CONTROL_DTR_OFF);
      return;
    case CONTROL_DTR_ON:
    case CONTROL_DTR_OFF:
      if (line_.SetDtr(value == CONTROL_DTR_ON) == 0) dtr_ = value == CONTROL_DTR_ON;
      // Whatever the device loops back is reported ahead of the answer, so that a
      // client that has its answer knows the lines as they stand.
      ReportModem(false);
      Answer(SET_CONTROL, dtr_ ? CONTROL_DTR_ON : CONTROL_DTR_OFF);
      return;
    case CONTROL_RTS_REQUEST:
      Answer(SET_CONTROL, rts_ ? CONTROL_RTS_ON : CONTROL_RTS_OFF);
      return;
    case CONTROL_RTS_ON:
    case CONTROL_RTS_OFF:
      if (line_.SetRts(value == CONTROL_RTS_ON) == 0) rts_ = value == CONTROL_RTS_ON;
      ReportModem(false);
      Answer(SET_CONTROL, rts_ ? CONTROL_RTS_ON : CONTROL_RTS_OFF);
      return;
    case CONTROL_INFLOW_REQUEST:
    case CONTROL_INFLOW_NONE:
    case CONTROL_INFLOW_XONXOFF:
    case CONTROL_INFLOW_HARDWARE:
    case 18:  // DTR flow control
      Answer(SET_CONTROL, CONTROL_INFLOW_NONE);
      return;
    default:
      return;
  }
}

void Session::Purge(uint8_t value) {
  if (value & PURGE_RECEIVE) {
    // What the device sent and the client has not had yet goes, with its errors.
    line_.Purge(port::AbortRx | port::ClearRx);
    line_.ClearErrors();
    Drop();
  }
  if (value & PURGE_TRANSMIT) {
    // Data from the client not yet on the line goes; settings keep their turn.
    std::erase_if(queue_, [](const Item &i) { return i.data; });
    writeBuffer_.clear();
    written_ = 0;
    line_.Purge(port::AbortTx | port::ClearTx);
    Pump();
  }
  Answer(PURGE_DATA, value);
}

void Session::Flush() {
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = send(fd_, out_.data() + done, out_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd p{fd_, POLLOUT, 0};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && poll(&p, 1, SendCapMs) > 0) continue;
    alive_ = false;  // gone, or takes nothing
    break;
  }
  out_.clear();
}

// ---- the line's side ----

// With CTS flow control, a byte goes out only while CTS is on; a line without modem
// lines (a pseudo-terminal) has nothing to obey.
bool Session::MayNotSend() {
  uint32_t ms = 0;
  return ctsFlow_ && line_.ModemStatus(ms, false) == 0 && !(ms & win::MS_CTS_ON);
}

// Hands queued data to the line and applies the settings behind it, in order, as far
// as the line takes it now.
void Session::Pump() {
  stalled_ = false;
  while (alive_) {
    if (written_ == writeBuffer_.size()) {
      writeBuffer_.clear();
      written_ = 0;
      if (queue_.empty()) return;
      if (!queue_.front().data) {
        ApplySetting(queue_.front());
        queue_.pop_front();
        continue;
      }
      while (!queue_.empty() && queue_.front().data && writeBuffer_.size() < WriteChunk) {
        writeBuffer_.push_back(static_cast<uint8_t>(queue_.front().value));
        queue_.pop_front();
      }
    }
    if (MayNotSend()) {
      stalled_ = true;
      return;
    }
    size_t n = ctsFlow_ ? 1 : writeBuffer_.size() - written_;
    port::Transfer t = line_.TrySend(writeBuffer_.data() + written_, n);
    if (t.status == port::Status::Gone) {
      PortFailed("writing");
      return;
    }
    if (t.count == 0) {
      stalled_ = true;
      return;
    }
    written_ += t.count;
  }
}

bool Session::Configure(const win::LineSettings &s, bool ctsFlow) {
  if (line_.Configure(s, ctsFlow ? win::detail::FlowCts : win::detail::FlowNone) != 0) return false;
  settings_ = s;
  ctsFlow_ = ctsFlow;
  return true;
}

// A setting the client made (or asked about, with value 0), answered with the value
// in force afterwards.
void Session::ApplySetting(const Item &item) {
  // Some device servers leave questions unanswered; a client then knows nothing of the
  // settings it did not make.
  if (unansweredQueries_ && item.value == 0) return;
  win::LineSettings s = settings_;
  uint8_t code = 0;
  switch (item.command) {
    case SET_BAUDRATE:
      s.baudRate = item.value;
      if (item.value != 0) Configure(s, ctsFlow_);
      AppendBaudrate(out_, SET_BAUDRATE + SERVER_OFFSET, settings_.baudRate);
      return;
    case SET_DATASIZE:
      s.dataBits = static_cast<uint8_t>(item.value);
      if (item.value >= 5 && item.value <= 8) Configure(s, ctsFlow_);
      Answer(SET_DATASIZE, settings_.dataBits);
      return;
    case SET_PARITY:
      if (ParityFromWire(static_cast<uint8_t>(item.value), code)) {
        s.parity = code;
        Configure(s, ctsFlow_);
      }
      Answer(SET_PARITY, ParityToWire(settings_.parity));
      return;
    case SET_STOPSIZE:
      if (StopBitsFromWire(static_cast<uint8_t>(item.value), code)) {
        s.stopBits = code;
        Configure(s, ctsFlow_);
      }
      Answer(SET_STOPSIZE, StopBitsToWire(settings_.stopBits));
      return;
    default:
      return;
  }
}

// Takes what the device has sent, each line error ahead of the byte it came with.
// While the client has asked for a pause it waits here, up to a UART's receive queue;
// beyond, bytes are dropped and an overrun comes in their place.
void Session::ReceiveFromLine() {
  uint8_t buffer[512];
  while (alive_ && out_.size() < OutLimit) {
    size_t room = sizeof buffer;
    if (suspended_ && held_ < HeldLimit) room = std::min(room, HeldLimit - held_);
    port::Transfer t = line_.TryReceive(buffer, room);
    if (t.status == port::Status::Gone) {
      PortFailed("reading");
      return;
    }
    if (t.count == 0 && t.errors == 0) return;
    Bytes &to = suspended_ ? heldOut_ : out_;
    if (suspended_ && held_ >= HeldLimit) {
      // The overrun is told once, where the first byte was lost.
      if (overrun_) continue;
      overrun_ = true;
      t.errors |= win::CE_RXOVER;
      t.count = 0;
    }
    const bool binary = negotiation_.local[OPT_BINARY].on;
    const size_t sound = t.errors != 0 && t.count > 0 ? t.count - 1 : t.count;
    AppendData(to, buffer, sound, binary);
    if (t.errors != 0) {
      ReportLineErrors(to, t.errors);
      AppendData(to, buffer + sound, t.count - sound, binary);
    }
    if (suspended_) held_ += t.count;
    if (t.count > 0) active_ = Clock::now();
  }
}

void Session::Drop() {
  heldOut_.clear();
  held_ = 0;
  overrun_ = false;
}

void Session::Resume() {
  suspended_ = false;
  out_.insert(out_.end(), heldOut_.begin(), heldOut_.end());
  Drop();
  ReceiveFromLine();
}

void Session::ReportModem(bool force) {
  uint32_t ms = 0;
  if (line_.ModemStatus(ms) != 0) return;  // a device without modem lines
  uint8_t now = static_cast<uint8_t>(ms & 0xF0);
  uint8_t changed = now ^ lines_;
  uint8_t deltas = 0;
  if (changed & MODEM_CTS) deltas |= MODEM_DELTA_CTS;
  if (changed & MODEM_DSR) deltas |= MODEM_DELTA_DSR;
  if (changed & MODEM_DCD) deltas |= MODEM_DELTA_DCD;
  if ((changed & MODEM_RI) && !(now & MODEM_RI)) deltas |= MODEM_RI_TRAILING;
  lines_ = now;
  if (!ComPortOn()) return;
  if (force || ((changed | deltas) & modemMask_) != 0) {
    Answer(NOTIFY_MODEMSTATE, static_cast<uint8_t>((now | deltas) & modemMask_));
  }
}

void Session::ReportLineErrors(Bytes &to, uint32_t errors) {
  uint8_t state = 0;
  if (errors & win::CE_BREAK) state |= LINE_BREAK;
  if (errors & win::CE_FRAME) state |= LINE_FRAMING;
  if (errors & win::CE_RXPARITY) state |= LINE_PARITY;
  if (errors & (win::CE_OVERRUN | win::CE_RXOVER)) state |= LINE_OVERRUN;
  state &= lineMask_;
  if (state != 0 && ComPortOn()) AppendComPort(to, NOTIFY_LINESTATE + SERVER_OFFSET, state);
}

void Session::PortFailed(const char *what) {
  if (error_.empty()) error_ = std::string("the device failed while ") + what + " (error " +
                               std::to_string(line_.GoneError()) + ")";
  alive_ = false;
}

}  // namespace

std::string OpenFailure(const std::string &portValue, uint32_t error) {
  const portmap::Opening o = portmap::LastOpening();
  std::string reason = o.reason.empty() ? "error " + std::to_string(error) : o.reason;
  return "cannot open " + portValue + ": " + reason;
}

Ended Serve(int socket, const std::string &portValue, const Settings &settings, std::string &error) {
  uint32_t code = 0;
  std::unique_ptr<port::Line> line = port::Line::Open(portValue, code);
  if (!line) {
    error = OpenFailure(portValue, code);
    return Ended::Failed;
  }
  Session session(socket, *line, settings);
  if (!session.Start(error)) return Ended::Failed;
  session.Run();
  if (session.Failed(error)) return Ended::Failed;
  return session.Idled() ? Ended::Idle : Ended::Left;
}

}  // namespace simserver
