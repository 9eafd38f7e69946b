// A serial port on a network serial server: the client end of the Telnet Com Port
// Control Option (RFC 2217) over one TCP connection. The rfc2217:// port backend
// (rfc2217port.cpp) puts the Windows comm semantics on top of it.
//
// Everything the client sends (data, line settings, control lines, purges, answers to
// the server's negotiation) goes through one output queue in the order it was made,
// so the server applies a parity change from the next byte on. What the server sends
// (data, modem-line and line-state reports, answers) is collected for the calls below,
// which never wait, except ModemStatus right after a line change, WaitReceive and Open.
// A thread of the connection sends what the socket could not take at once and
// receives; once the caller has said it reads (CallerReads), the socket is read by
// whoever watches NewsFd, in Acknowledge, and the thread reads only for the calls that
// wait, so that a received byte costs no hand-over between threads.
//
// Thread-safe: every call may come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/win/linesettings.h"
#include "platform/rfc2217/rfc2217codec.h"
#include "platform/win/win32.h"

namespace rfc2217 {

// The host and port of an rfc2217://host:port value. The host is a name, an IPv4
// address or an IPv6 address in brackets; the port a decimal number from 1 to 65535.
struct Endpoint {
  std::string host;
  std::string port;
};

// False for anything else: a missing or other scheme, a missing or bad port, a user
// part, a path, a query, blanks.
bool ParseUrl(std::string_view value, Endpoint &out);

class Client {
 public:
  using Clock = std::chrono::steady_clock;

  Client();
  ~Client();
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  // Resolves, connects, negotiates, raises RTS and DTR, turns the server's flow control
  // off and asks for the server's line settings. 0, or
  // ERROR_INVALID_PARAMETER (malformed value), ERROR_FILE_NOT_FOUND (unknown host, nobody
  // listening), ERROR_ACCESS_DENIED (held by this process already; the server closed
  // the connection at once, as one busy with another client does), ERROR_NOT_SUPPORTED
  // (the server refuses the Com Port Control Option), ERROR_SEM_TIMEOUT (no answer).
  uint32_t Open(std::string_view url, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Ends the connection; safe when not open.
  void Close();
  // How long a server may take none of our bytes, while some wait, before the
  // connection is given up (20 s unless set).
  void SetStallLimit(std::chrono::milliseconds limit);
  bool IsOpen() const;

  // A descriptor that poll() finds readable when something arrived or the connection
  // was lost; Acknowledge clears it. -1 while closed.
  int NewsFd() const { return newsFd_; }
  // Takes in what the server sent, when the caller reads (one read of the socket, which
  // is all that one arrival brings), and clears NewsFd.
  void Acknowledge();
  // From now on the socket is read by whoever watches NewsFd, in Acknowledge, not by
  // the connection's thread: the caller acknowledges every time NewsFd turns readable
  // (the comm layer does). Until then, and for the calls that wait, the thread reads.
  void CallerReads();

  // Line settings: those sent last, else the server's answers to the questions asked
  // at opening. A setting counts as known only once the server reported it or it was
  // sent; while any is not known the result is marked `assumed` (9600 8N1 for what is
  // not known), so that it equals no settings asked for.
  win::LineSettings CurrentSettings() const;
  // Queues every setting not known to equal the wanted one: those that differ, and
  // those the server never reported. 0 or ERROR_BAD_COMMAND.
  uint32_t Configure(const win::LineSettings &s);
  // Output flow control on the server's side: output waits for CTS.
  uint32_t SetCtsFlow(bool on);
  // RTS and DTR. A modem-status read that follows a change waits for the server's
  // report of its effect (see ModemStatus).
  uint32_t SetRts(bool on);
  uint32_t SetDtr(bool on);
  uint32_t SetBreak(bool on);
  // Empties the receive queue (rx) and the server's buffers. Data that the server sent
  // before it purged is still dropped when it arrives, when the server answers purges.
  // Line errors reported and not yet taken stay to be taken.
  uint32_t Purge(bool rx, bool tx);

  // Queues up to n data bytes for sending; the count taken (0 when the output queue is
  // full). -1 with error set when the connection is gone.
  long Send(const uint8_t *data, size_t n, uint32_t &error);
  // True when everything queued has been handed to the network.
  bool OutputEmpty() const;
  // Takes up to n received bytes. Line errors the server reported come as CE_ bits in
  // errors, with the byte that came before the report as the last one returned, or
  // with no byte (result 0) when that byte was taken already (or purged). -1 with
  // error set when the connection is gone and nothing is left to read.
  long Receive(uint8_t *data, size_t n, uint32_t &errors, uint32_t &error);
  // Waits until something can be received, the connection is lost or the deadline
  // passes; true when something is there.
  bool WaitReceive(Clock::time_point deadline);

  // MS_ bits (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80) as last reported. Right after RTS
  // or DTR changed, first waits for the server's next report, since the far end's
  // lines follow ours only through the server: at least for the answer to the change
  // and 50 ms, at most 1 s (only 50 ms once the server has left a change unanswered).
  // 0, ERROR_NOT_SUPPORTED before the server ever reported its lines, or ERROR_BAD_COMMAND.
  uint32_t ModemStatus(uint32_t &ms);
  bool Lost() const;
  // Why the client gave the connection up itself (a server that stopped reading), in
  // English; empty when it did not, or the connection is open.
  std::string LostReason() const;

 private:
  // The fuzz target of the client (tests/fuzz) hands it received bytes without a network.
  friend struct ClientProbe;

  // The steps of Open, in their order.
  uint32_t Start(int fd, const std::string &holdKey);
  Bytes Greeting();
  uint32_t Negotiate(std::unique_lock<std::mutex> &lock, Clock::time_point deadline);
  Bytes LineSetUp();
  uint32_t SetUp(std::unique_lock<std::mutex> &lock, Clock::time_point deadline);

  // Under mutex_, while a call waits for the server's words: the thread reads for it.
  struct Waiting {
    explicit Waiting(Client &client);
    ~Waiting();
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;
    Client &client;
  };

  void Run();
  void Decode(const uint8_t *p, size_t n);
  void HandleComPort(const ComPort &c);
  uint32_t Queue(const Bytes &bytes);
  void Flush();
  void MarkLost();
  // Under mutex_: true once nothing more can be sent (the connection is lost, or a
  // send failed and the receiver is taking in the rest).
  bool Ended() const { return conn_.lost || conn_.sendFailed; }
  void Notify();
  bool TakeIn(bool draining);
  void Watch(bool on);
  bool Reading(int &timeoutMs);
  void ArmLineWait();
  uint32_t SetLine(int &state, bool on, uint8_t onValue, uint8_t offValue);
  void DropReceivedData();

  mutable std::mutex mutex_;
  std::condition_variable changed_;

  Clock::duration stallLimit_;
  int socket_ = -1;
  // An epoll set: signalFd_, and the socket while the caller reads and the server's
  // words are taken (see OutputQueueLimit).
  int newsFd_ = -1;
  // Poked for news the client took in itself (its thread read, the connection was
  // lost).
  int signalFd_ = -1;
  int wakeFd_ = -1;
  std::thread receiver_;
  std::string holdKey_;

  // What one connection knows of the server and its line, made afresh by each Open.
  // Under mutex_.
  struct Connection {
    bool stopping = false;
    bool lost = false;
    bool callerReads = false;
    bool watched = false;    // the socket is in newsFd_'s set
    bool signalled = false;  // signalFd_ poked since the last Acknowledge
    // Calls waiting for the server's words, which the thread reads for them even while
    // the caller reads (it may be the caller that waits).
    int waiters = 0;
    // A send failed: the connection is over, but what the server sent before it ended
    // (a busy server's reason, the device's last bytes) is still in the socket. The
    // receiver reads it all, then marks the connection lost.
    bool sendFailed = false;
    Decoder decoder;
    Negotiation negotiation;
    Bytes out;
    Clock::time_point outMoved{};  // the server last took some of `out` (or it was empty)
    bool outFull = false;          // the server's words wait until `out` is half empty
    std::string lostReason;
    // Received bytes; an entry above 255 is a line-error report (0x100 | CE_ bits)
    // standing where it came in the stream.
    std::deque<uint16_t> rx;
    win::LineSettings current{};
    bool configured = false;
    uint8_t known = 0;  // KnownBaud ... KnownStop: settings the server reported or we sent
    int asked = 0;      // questions about the settings not yet answered
    int rts = -1, dtr = -1, ctsFlow = -1;  // -1 unknown
    uint8_t modem = 0;
    bool modemKnown = false;
    uint64_t modemReports = 0;
    uint64_t controlSent = 0;
    uint64_t controlAnswers = 0;
    // A line change awaiting the server's report.
    bool lineWait = false;
    Clock::time_point lineSent{};
    uint64_t lineReports = 0, lineAnswers = 0;
    bool controlUnanswered = false;
    // Purges of the server's receive buffer not yet answered: data arriving meanwhile
    // left the server before the purge.
    int purgesPending = 0;
    Clock::time_point purgeSent{};
    bool purgeAnswered = false;
    // While Open runs: the data bytes the server sent (the first few hundred), kept
    // whatever the purges drop, as a server that refuses the connection may say why.
    bool opening = false;
    std::string openingText;
  };
  Connection conn_;
};

}  // namespace rfc2217
