// A serial port on a network serial server: the client end of the Telnet Com Port
// Control Option (RFC 2217) over one TCP connection. The rfc2217:// port backend puts
// the Windows comm functions on top of it.
//
// Line settings, control lines and purges travel in the same byte stream as the data,
// in the order they were made, so the server applies a parity change from the next
// byte on. Received data, modem lines and line errors are collected by a receiver
// thread of the connection; the calls below read them without touching the socket.
//
// Thread-safe: every call may come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/rfc2217codec.h"

namespace rfc2217 {

// Windows error codes the client answers with.
constexpr uint32_t ErrorFileNotFound = 2;        // no server at that address
constexpr uint32_t ErrorAccessDenied = 5;        // held by this process already
constexpr uint32_t ErrorNotSupported = 50;       // the server refuses COM-PORT-OPTION
constexpr uint32_t ErrorInvalidParameter = 87;   // malformed rfc2217:// value
constexpr uint32_t ErrorSemTimeout = 121;        // the server did not answer in time
constexpr uint32_t ErrorDeviceNotConnected = 1167;  // the connection is gone

// CE_ line-error bits and MS_ modem-status bits of the Windows comm functions.
constexpr uint32_t CeRxover = 0x0001;
constexpr uint32_t CeOverrun = 0x0002;
constexpr uint32_t CeRxparity = 0x0004;
constexpr uint32_t CeFrame = 0x0008;
constexpr uint32_t CeBreak = 0x0010;

// EV_ event bits the connection raises.
constexpr uint32_t EvRxchar = 0x0001;
constexpr uint32_t EvCts = 0x0008;
constexpr uint32_t EvDsr = 0x0010;
constexpr uint32_t EvRlsd = 0x0020;
constexpr uint32_t EvBreak = 0x0040;
constexpr uint32_t EvErr = 0x0080;
constexpr uint32_t EvRing = 0x0100;

// The host and port of an rfc2217://host:port value. The host is a name, an IPv4
// address or an IPv6 address in brackets; the port a decimal number from 1 to 65535.
struct Endpoint {
  std::string host;
  std::string port;
};

// False for anything else: a missing or other scheme, a missing or bad port, a user
// part, a path, a query, blanks.
bool ParseUrl(std::string_view value, Endpoint &out);

// Line settings with the codes of the Windows DCB.
struct Settings {
  uint32_t baud = 0;
  uint8_t dataBits = 8;
  uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
  bool ctsFlow = false;  // output waits for CTS

  bool operator==(const Settings &) const = default;
};

class Client {
 public:
  using Clock = std::chrono::steady_clock;

  Client();
  ~Client();
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  // Resolves, connects and negotiates. 0, or ErrorInvalidParameter (malformed value),
  // ErrorFileNotFound (unknown host, nobody listening), ErrorAccessDenied (this process
  // holds that port already), ErrorNotSupported (not an RFC 2217 server),
  // ErrorSemTimeout (no answer within timeout; a server busy with another client).
  uint32_t Open(std::string_view url, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Ends the connection; safe when not open.
  void Close();
  bool IsOpen() const;

  // Called from the receiver thread whenever something arrived or the connection was
  // lost (without the connection's lock held); set before Open.
  void SetOnChange(std::function<void()> onChange);

  // Sends the settings that differ from those last sent (all of them the first time).
  // False when the connection is gone.
  bool Configure(const Settings &s);
  // Sets RTS or DTR. A modem-status read that follows a change waits for the server's
  // report of its effect (see ModemStatus).
  bool SetRts(bool on);
  bool SetDtr(bool on);
  // Empties the receive queue (rx) and the server's buffers. Data that the server sent
  // before it purged is still dropped when it arrives.
  bool Purge(bool rx, bool tx);

  // Sends data. With CTS flow on and CTS reported off, waits until CTS comes on or the
  // deadline passes (then nothing is sent and the result is 0). The result is the count
  // sent; -1 when the connection is gone.
  long Write(const uint8_t *data, size_t n, Clock::time_point deadline);
  // Takes up to n received bytes without waiting; -1 when the connection is gone and
  // nothing is left to read.
  long Read(uint8_t *data, size_t n);
  // Waits until a byte can be read, the connection is lost or the deadline passes;
  // true when a byte is there.
  bool WaitReadable(Clock::time_point deadline);
  size_t Queued() const;

  // MS_ bits (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80) as last reported. Right after RTS
  // or DTR changed, first waits for the server's next report, at least for the answer
  // to the change and 50 ms, at most 1 s: the far end's lines follow ours only
  // through the server. False when the connection is gone.
  bool ModemStatus(uint32_t &ms);
  // Takes and clears the CE_ bits collected from the server's line-state reports.
  uint32_t TakeErrors();
  // Takes and clears the EV_ events raised since the last call.
  uint32_t TakeEvents();
  // The connection was lost (end of stream, reset, a send that could not complete).
  bool Lost() const;

  // The settings last sent, the server's answers to them (0 until answered), for tests
  // and diagnostics.
  Settings SentSettings() const;
  uint32_t AnsweredBaud() const;

 private:
  void Receive();
  void HandleComPort(const ComPort &c);
  bool Send(const Bytes &bytes);
  void MarkLost();
  void ArmLineWait(std::unique_lock<std::mutex> &lock);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::mutex sendMutex_;
  std::function<void()> onChange_;

  int socket_ = -1;
  int stopFd_ = -1;
  std::thread receiver_;
  std::string holdKey_;

  // Under mutex_.
  Decoder decoder_;
  Negotiation negotiation_;
  std::deque<uint8_t> rx_;
  bool lost_ = false;
  bool haveSettings_ = false;
  Settings sent_{};
  int rts_ = -1, dtr_ = -1;  // -1 unknown
  uint32_t answeredBaud_ = 0;
  uint8_t modem_ = 0;
  bool modemKnown_ = false;
  uint64_t modemReports_ = 0;
  uint64_t controlAnswers_ = 0;
  uint32_t errors_ = 0;
  uint32_t events_ = 0;
  // Line change awaiting the server's report.
  bool lineWait_ = false;
  Clock::time_point lineSent_{};
  uint64_t lineReports_ = 0, lineAnswers_ = 0;
  // Purges of the server's receive buffer not yet answered: data arriving meanwhile
  // left the server before the purge.
  int purgesPending_ = 0;
  Clock::time_point purgeSent_{};
  bool purgeAnswered_ = false;
};

}  // namespace rfc2217
