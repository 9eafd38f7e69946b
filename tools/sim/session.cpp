#include "tools/sim/session.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <vector>

#include "platform/rfc2217/rfc2217codec.h"
#include "platform/trace/portopening.h"
#include "platform/win/rawline.h"
#include "platform/win/win32.h"

namespace simserver {
namespace {

using namespace rfc2217;

constexpr char Signature[] = "morvidt-sim";
// How often the modem lines are read for changes no line event reports (RI coming on).
constexpr win::DWORD ModemPollMs = 10;
// A client that takes nothing for this long is dropped.
constexpr int SendCapMs = 5000;
// Bytes handed to the port in one write.
constexpr size_t WriteChunk = 512;
// Client bytes kept waiting for the port before the socket is left unread (and TCP
// holds the client back).
constexpr size_t QueueLimit = 64 * 1024;

// A client command that waits its turn behind the data before it: a data byte, or a
// line setting (or a question about one).
struct Item {
  bool data;
  uint8_t command;  // SET_BAUDRATE .. SET_STOPSIZE
  uint32_t value;   // the byte, or the setting's value
};

class Session {
 public:
  Session(int fd, win::HANDLE port, const Settings &settings)
      : fd_(fd), port_(port), unansweredQueries_(settings.unansweredQueries), idleLimit_(settings.idleLimit) {}
  ~Session();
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

  // Port side.
  void Pump();
  void ApplySetting(const Item &item);
  bool SetState();
  void StartRead();
  void SendByte();
  void ReadDone();
  void WriteDone();
  void StartWait();
  void WaitDone();
  void LineEvents();
  void ReportModem(bool force);
  void ReportLineErrors();
  void PortFailed(const char *what);

  int fd_;
  win::HANDLE port_;
  bool unansweredQueries_;  // a setting asked about (value 0) gets no answer
  std::chrono::seconds idleLimit_;  // 0: a quiet client is never dropped
  // When the client last sent something or was sent data (modem and line reports
  // do not count: they come without anyone using the port).
  std::chrono::steady_clock::time_point active_ = std::chrono::steady_clock::now();
  bool idled_ = false;
  win::OVERLAPPED readOv_{}, writeOv_{}, waitOv_{};
  bool reading_ = false, writing_ = false, waiting_ = false;
  uint8_t readByte_ = 0;
  std::vector<uint8_t> writeBuffer_;
  win::DWORD waitMask_ = 0;
  win::DCB dcb_{};
  bool rts_ = true, dtr_ = true, break_ = false;

  Decoder decoder_;
  Negotiation negotiation_;
  Bytes out_;
  std::deque<Item> queue_;
  bool suspended_ = false;
  bool socketFull_ = false;  // the socket is left unread until the queue drains
  std::chrono::steady_clock::time_point modemPolled_{};
  uint8_t lineMask_ = 0;        // RFC 2217 defaults
  uint8_t modemMask_ = 0xFF;
  uint8_t lines_ = 0;           // modem lines as last reported (or found at the start)
  bool alive_ = true;
  std::string error_;
};

Session::~Session() {
  // Closing the port ends what is still pending and drops the lines, as a host that
  // goes away does; then the events of its operations can go.
  win::CloseHandle(port_);
  for (win::HANDLE h : {readOv_.hEvent, writeOv_.hEvent, waitOv_.hEvent}) {
    if (h != nullptr) win::CloseHandle(h);
  }
}

bool Session::Start(std::string &error) {
  readOv_.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  writeOv_.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  waitOv_.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  if (!readOv_.hEvent || !writeOv_.hEvent || !waitOv_.hEvent) {
    error = "cannot create events (error " + std::to_string(win::GetLastError()) + ")";
    return false;
  }
  // The port as the client finds a freshly opened one: no flow control, RTS and DTR
  // on, errors reported and never aborting transfers.
  if (!win::GetCommState(port_, &dcb_)) {
    error = "cannot read the port's settings (error " + std::to_string(win::GetLastError()) + ")";
    return false;
  }
  win::MakeRawLine(dcb_);
  // Reads end with the first byte there is, or after a second with none; writes wait
  // as long as the line needs.
  win::COMMTIMEOUTS t{win::MAXDWORD, win::MAXDWORD, 1000, 0, 0};
  if (!win::SetCommState(port_, &dcb_) || !win::SetCommTimeouts(port_, &t) ||
      !win::SetCommMask(port_, win::EV_CTS | win::EV_DSR | win::EV_RING | win::EV_RLSD | win::EV_ERR |
                                   win::EV_BREAK) ||
      !win::PurgeComm(port_, win::PURGE_RXCLEAR | win::PURGE_TXCLEAR)) {
    error = "cannot set the port up (error " + std::to_string(win::GetLastError()) + ")";
    return false;
  }
  win::DWORD ms = 0;
  if (win::GetCommModemStatus(port_, &ms)) lines_ = static_cast<uint8_t>(ms & 0xF0);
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
  StartRead();
  StartWait();
  const win::HANDLE handles[3] = {waitOv_.hEvent, readOv_.hEvent, writeOv_.hEvent};
  while (alive_) {
    // Line events first, so that a line error goes out ahead of the byte it came with;
    // the socket last. While the port has enough of its bytes waiting the socket is not
    // read, but watched for the client's leaving: the port is free for the next at once,
    // not once the bytes of one gone have crossed the line.
    win::DWORD r = win::WaitForMultipleObjectsAndFd(3, handles, fd_, socketFull_ ? POLLRDHUP : POLLIN, ModemPollMs);
    switch (r) {
      case win::WAIT_OBJECT_0:
        WaitDone();
        break;
      case win::WAIT_OBJECT_0 + 1:
        ReadDone();
        break;
      case win::WAIT_OBJECT_0 + 2:
        WriteDone();
        break;
      case win::WAIT_OBJECT_0 + 3:
        if (!socketFull_) {
          ReadSocket();
        } else if (ClientLeft()) {
          alive_ = false;
        }
        break;
      case win::WAIT_TIMEOUT:
        break;
      default:
        PortFailed("waiting");
        break;
    }
    auto now = std::chrono::steady_clock::now();
    if (now - modemPolled_ >= std::chrono::milliseconds(ModemPollMs)) {
      modemPolled_ = now;
      ReportModem(false);
    }
    if (idleLimit_.count() > 0 && now - active_ >= idleLimit_) {
      idled_ = true;
      alive_ = false;
    }
    // The port has taken enough of what waited: read the socket on.
    if (socketFull_ && queue_.size() < QueueLimit / 2) {
      socketFull_ = false;
      ReadSocket();
    }
    Flush();
  }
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
    active_ = std::chrono::steady_clock::now();
    for (ssize_t i = 0; i < n; ++i) Token(decoder_.Feed(buffer[i]));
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
      Answer(NOTIFY_LINESTATE, static_cast<uint8_t>(writing_ ? 0 : LINE_THRE | LINE_TSRE));
      break;
    case NOTIFY_MODEMSTATE:
      ReportModem(true);
      break;
    case FLOWCONTROL_SUSPEND:
      suspended_ = true;
      break;
    case FLOWCONTROL_RESUME:
      suspended_ = false;
      if (!reading_) StartRead();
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
  uint8_t flow = dcb_.fOutxCtsFlow ? CONTROL_FLOW_HARDWARE : CONTROL_FLOW_NONE;
  switch (value) {
    case CONTROL_FLOW_NONE:
    case CONTROL_FLOW_HARDWARE:
      dcb_.fOutxCtsFlow = value == CONTROL_FLOW_HARDWARE;
      if (SetState()) flow = value;
      Answer(SET_CONTROL, flow);
      return;
    case CONTROL_FLOW_REQUEST:
    case CONTROL_FLOW_XONXOFF:  // not offered: the answer tells what is in force
    case 17:                    // DCD flow control
    case 19:                    // DSR flow control
      Answer(SET_CONTROL, flow);
      return;
    case CONTROL_BREAK_REQUEST:
      Answer(SET_CONTROL, break_ ? CONTROL_BREAK_ON : CONTROL_BREAK_OFF);
      return;
    case CONTROL_BREAK_ON:
    case CONTROL_BREAK_OFF:
      if (win::EscapeCommFunction(port_, value == CONTROL_BREAK_ON ? win::SETBREAK : win::CLRBREAK)) {
        break_ = value == CONTROL_BREAK_ON;
      }
      Answer(SET_CONTROL, break_ ? CONTROL_BREAK_ON : CONTROL_BREAK_OFF);
      return;
    case CONTROL_DTR_REQUEST:
      Answer(SET_CONTROL, dtr_ ? CONTROL_DTR_ON : CONTROL_DTR_OFF);
      return;
    case CONTROL_DTR_ON:
    case CONTROL_DTR_OFF:
      if (win::EscapeCommFunction(port_, value == CONTROL_DTR_ON ? win::SETDTR : win::CLRDTR)) {
        dtr_ = value == CONTROL_DTR_ON;
      }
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
      if (win::EscapeCommFunction(port_, value == CONTROL_RTS_ON ? win::SETRTS : win::CLRRTS)) {
        rts_ = value == CONTROL_RTS_ON;
      }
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
    win::PurgeComm(port_, win::PURGE_RXABORT | win::PURGE_RXCLEAR);
    if (reading_) {
      win::DWORD n = 0;
      win::GetOverlappedResult(port_, &readOv_, &n, win::TRUE);
      reading_ = false;
    }
    win::ClearCommError(port_, nullptr, nullptr);
    StartRead();
  }
  if (value & PURGE_TRANSMIT) {
    // Data from the client not yet on the line goes; settings keep their turn.
    std::erase_if(queue_, [](const Item &i) { return i.data; });
    win::PurgeComm(port_, win::PURGE_TXABORT | win::PURGE_TXCLEAR);
    if (writing_) {
      win::DWORD n = 0;
      win::GetOverlappedResult(port_, &writeOv_, &n, win::TRUE);
      writing_ = false;
      win::ResetEvent(writeOv_.hEvent);
    }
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

// ---- the port's side ----

// Hands queued data to the port and applies the settings behind it, in order, as far
// as the port takes it now.
void Session::Pump() {
  while (!writing_ && !queue_.empty() && alive_) {
    if (!queue_.front().data) {
      ApplySetting(queue_.front());
      queue_.pop_front();
      continue;
    }
    writeBuffer_.clear();
    while (!queue_.empty() && queue_.front().data && writeBuffer_.size() < WriteChunk) {
      writeBuffer_.push_back(static_cast<uint8_t>(queue_.front().value));
      queue_.pop_front();
    }
    win::DWORD n = 0;
    if (win::WriteFile(port_, writeBuffer_.data(), static_cast<win::DWORD>(writeBuffer_.size()), &n,
                       &writeOv_)) {
      win::ResetEvent(writeOv_.hEvent);
      continue;
    }
    if (win::GetLastError() != win::ERROR_IO_PENDING) {
      PortFailed("writing");
      return;
    }
    writing_ = true;
  }
}

void Session::WriteDone() {
  win::ResetEvent(writeOv_.hEvent);
  if (!writing_) return;
  win::DWORD n = 0;
  writing_ = false;
  if (!win::GetOverlappedResult(port_, &writeOv_, &n, win::FALSE) &&
      win::GetLastError() != win::ERROR_OPERATION_ABORTED) {
    PortFailed("writing");
    return;
  }
  Pump();
}

bool Session::SetState() {
  if (win::SetCommState(port_, &dcb_)) return true;
  win::GetCommState(port_, &dcb_);  // refused: keep what is in force
  return false;
}

// A setting the client made (or asked about, with value 0), answered with the value
// in force afterwards.
void Session::ApplySetting(const Item &item) {
  // Some device servers leave questions unanswered; a client then knows nothing of the
  // settings it did not make.
  if (unansweredQueries_ && item.value == 0) return;
  win::DCB before = dcb_;
  uint8_t dcbValue = 0;
  switch (item.command) {
    case SET_BAUDRATE:
      if (item.value != 0) {
        dcb_.BaudRate = item.value;
        if (!SetState()) dcb_ = before;
      }
      AppendBaudrate(out_, SET_BAUDRATE + SERVER_OFFSET, dcb_.BaudRate);
      return;
    case SET_DATASIZE:
      if (item.value >= 5 && item.value <= 8) {
        dcb_.ByteSize = static_cast<uint8_t>(item.value);
        if (!SetState()) dcb_ = before;
      }
      Answer(SET_DATASIZE, dcb_.ByteSize);
      return;
    case SET_PARITY:
      if (ParityFromWire(static_cast<uint8_t>(item.value), dcbValue)) {
        dcb_.Parity = dcbValue;
        if (!SetState()) dcb_ = before;
      }
      Answer(SET_PARITY, ParityToWire(dcb_.Parity));
      return;
    case SET_STOPSIZE:
      if (StopBitsFromWire(static_cast<uint8_t>(item.value), dcbValue)) {
        dcb_.StopBits = dcbValue;
        if (!SetState()) dcb_ = before;
      }
      Answer(SET_STOPSIZE, StopBitsToWire(dcb_.StopBits));
      return;
    default:
      return;
  }
}

void Session::SendByte() {
  AppendData(out_, &readByte_, 1, negotiation_.local[OPT_BINARY].on);
  active_ = std::chrono::steady_clock::now();
}

void Session::StartRead() {
  while (alive_ && !reading_ && !suspended_) {
    win::DWORD n = 0;
    if (win::ReadFile(port_, &readByte_, 1, &n, &readOv_)) {
      win::ResetEvent(readOv_.hEvent);
      ReportLineErrors();
      if (n == 1) SendByte();
      continue;
    }
    if (win::GetLastError() != win::ERROR_IO_PENDING) {
      PortFailed("reading");
      return;
    }
    reading_ = true;
  }
}

void Session::ReadDone() {
  win::ResetEvent(readOv_.hEvent);
  if (!reading_) return;
  reading_ = false;
  win::DWORD n = 0;
  if (!win::GetOverlappedResult(port_, &readOv_, &n, win::FALSE)) {
    if (win::GetLastError() != win::ERROR_OPERATION_ABORTED) {
      PortFailed("reading");
      return;
    }
    n = 0;
  }
  // A line error goes out ahead of the byte it came with.
  ReportLineErrors();
  if (n == 1) SendByte();
  StartRead();
}

void Session::StartWait() {
  while (alive_ && !waiting_) {
    if (win::WaitCommEvent(port_, &waitMask_, &waitOv_)) {
      win::ResetEvent(waitOv_.hEvent);
      LineEvents();
      continue;
    }
    if (win::GetLastError() != win::ERROR_IO_PENDING) {
      PortFailed("waiting for line events");
      return;
    }
    waiting_ = true;
  }
}

void Session::WaitDone() {
  win::ResetEvent(waitOv_.hEvent);
  if (!waiting_) return;
  waiting_ = false;
  win::DWORD n = 0;
  if (!win::GetOverlappedResult(port_, &waitOv_, &n, win::FALSE)) {
    if (win::GetLastError() != win::ERROR_OPERATION_ABORTED) {
      PortFailed("waiting for line events");
      return;
    }
    waitMask_ = 0;
  }
  LineEvents();
  StartWait();
}

void Session::LineEvents() {
  if (waitMask_ & (win::EV_ERR | win::EV_BREAK)) ReportLineErrors();
  if (waitMask_ & (win::EV_CTS | win::EV_DSR | win::EV_RING | win::EV_RLSD)) ReportModem(false);
}

void Session::ReportModem(bool force) {
  win::DWORD ms = 0;
  if (!win::GetCommModemStatus(port_, &ms)) return;  // a device without modem lines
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

void Session::ReportLineErrors() {
  win::DWORD errors = 0;
  if (!win::ClearCommError(port_, &errors, nullptr) || errors == 0) return;
  uint8_t state = 0;
  if (errors & win::CE_BREAK) state |= LINE_BREAK;
  if (errors & win::CE_FRAME) state |= LINE_FRAMING;
  if (errors & win::CE_RXPARITY) state |= LINE_PARITY;
  if (errors & (win::CE_OVERRUN | win::CE_RXOVER)) state |= LINE_OVERRUN;
  state &= lineMask_;
  if (state != 0 && ComPortOn()) Answer(NOTIFY_LINESTATE, state);
}

void Session::PortFailed(const char *what) {
  if (error_.empty()) error_ = std::string("the device failed while ") + what + " (error " +
                               std::to_string(win::GetLastError()) + ")";
  alive_ = false;
}

}  // namespace

std::string OpenFailure(const std::string &portValue) {
  const portmap::Opening o = portmap::LastOpening();
  std::string reason = o.reason.empty() ? "error " + std::to_string(win::GetLastError()) : o.reason;
  return "cannot open " + portValue + ": " + reason;
}

Ended Serve(int socket, const std::string &portValue, const Settings &settings, std::string &error) {
  win::HANDLE port = win::CreateFileA(portValue.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                      win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
  if (port == win::INVALID_HANDLE_VALUE) {
    error = OpenFailure(portValue);
    return Ended::Failed;
  }
  Session session(socket, port, settings);
  if (!session.Start(error)) return Ended::Failed;
  session.Run();
  if (session.Failed(error)) return Ended::Failed;
  return session.Idled() ? Ended::Idle : Ended::Left;
}

}  // namespace simserver
