// A scripted RFC 2217 access server on a loopback port for tests of the client: it
// records what the client sent, in order, answers as the test tells it, and lets the
// test push bytes to the client.
#pragma once

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rfc2217/rfc2217codec.h"
#include "tests/common/freeport.h"
#include "tests/common/wait.h"

namespace nettest {

class FakeServer {
 public:
  enum class Mode {
    Serve,        // negotiate, answer every COM-PORT-OPTION command
    RefuseComPort,  // answer WILL COM-PORT-OPTION with DONT
    Silent,       // accept and say nothing
    Drop,         // accept and close at once
    // Refuse as a busy server may: offer options, say "Port already in use" in a
    // write of its own, and reset the connection at once without reading a byte.
    ResetWithText,
  };

  explicit FakeServer(Mode mode = Mode::Serve) : mode_(mode) {
    listen_ = testcommon::LoopbackSocket(port_);
    ::listen(listen_, 4);
    thread_ = std::thread([this] { Run(); });
  }

  ~FakeServer() {
    stop_ = true;
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }

  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

  // Whether COM-PORT-OPTION commands are answered; a modem report to send (before the
  // answer) when a SET-CONTROL arrives, computed from the command's value.
  std::atomic<bool> answer{true};
  // Bytes to push to the client before the answer to a COM-PORT-OPTION command.
  void SetBeforeAnswer(std::function<rfc2217::Bytes(uint8_t command, uint8_t value)> f) {
    std::lock_guard lock(mutex_);
    beforeAnswer_ = std::move(f);
  }
  // Bytes to push to the client after each data byte it sent, as a device behind the
  // server answers.
  void SetOnData(std::function<rfc2217::Bytes(uint8_t byte)> f) {
    std::lock_guard lock(mutex_);
    onData_ = std::move(f);
  }
  // Connections accepted so far.
  int Accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

  // What the client sent: "D:<byte>" for data, "O:<verb>:<option>", "S:<cmd>:<value bytes...>".
  std::vector<std::string> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<std::string> ComPortLog() {
    std::vector<std::string> out;
    for (const std::string &e : Log()) {
      if (e.rfind("S:", 0) == 0) out.push_back(e);
    }
    return out;
  }
  std::vector<uint8_t> Data() {
    std::lock_guard lock(mutex_);
    return data_;
  }
  // Waits until the log holds an entry for which pred is true.
  bool WaitFor(const std::function<bool(const std::vector<std::string> &)> &pred,
               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return pred(log_); });
  }
  bool WaitData(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return data_.size() >= n; });
  }
  // Sends raw bytes to the connected client.
  void Push(const rfc2217::Bytes &bytes) {
    std::lock_guard lock(sendMutex_);
    if (conn_ >= 0) send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void PushData(const rfc2217::Bytes &data) {
    rfc2217::Bytes out;
    rfc2217::AppendData(out, data.data(), data.size());
    Push(out);
  }
  void PushComPort(uint8_t command, uint8_t value) {
    rfc2217::Bytes out;
    rfc2217::AppendComPort(out, command, value);
    Push(out);
  }
  // Whether the server reads what the client sends (a server that stops reading
  // leaves it in the socket).
  std::atomic<bool> reading{true};
  // Sends `unit` over and over without blocking, as a server that floods the client,
  // until `most` bytes went or the client took none for `stall`; the bytes sent.
  size_t Flood(const rfc2217::Bytes &unit, size_t most, std::chrono::milliseconds stall) {
    std::lock_guard lock(sendMutex_);
    // A server that stops reading takes what its socket's buffer holds, and no more.
    int small = 64 * 1024;
    if (conn_ >= 0) setsockopt(conn_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    size_t sent = 0, at = 0;
    auto last = std::chrono::steady_clock::now();
    while (conn_ >= 0 && sent < most && std::chrono::steady_clock::now() - last < stall) {
      ssize_t n = send(conn_, unit.data() + at, unit.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        at = (at + static_cast<size_t>(n)) % unit.size();
        last = std::chrono::steady_clock::now();
        continue;
      }
      pollfd p{conn_, POLLOUT, 0};
      poll(&p, 1, 10);
    }
    return sent;
  }
  // Ends the connection from the server's side.
  void Hangup() {
    std::lock_guard lock(sendMutex_);
    if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
  }

 private:
  // One client at a time, as long as the server lives.
  void Run() {
    while (!stop_) {
      int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      // The connection is Push's before it is counted: a test that saw the count may
      // push to it at once.
      if (mode_ != Mode::Drop && mode_ != Mode::ResetWithText) {
        std::lock_guard lock(sendMutex_);
        conn_ = c;
      }
      {
        std::lock_guard lock(mutex_);
        ++accepted_;
      }
      if (mode_ == Mode::Drop) {
        close(c);
        continue;
      }
      if (mode_ == Mode::ResetWithText) {
        ResetWithText(c);
        continue;
      }
      Serve(c);
    }
  }

  static void ResetWithText(int c) {
    using namespace rfc2217;
    const Bytes offers = {IAC, WILL, OPT_SGA, IAC, DO, OPT_SGA, IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY};
    const std::string text = "Port already in use\r\n";
    send(c, offers.data(), offers.size(), MSG_NOSIGNAL);
    send(c, text.data(), text.size(), MSG_NOSIGNAL);
    // A reset drops what the kernel has not sent yet: the words must be out first
    // (taken in by the client's kernel) for the client to have a chance to read them.
    testcommon::WaitUntil(
        [c] {
          int unsent = 0;
          return ioctl(c, SIOCOUTQ, &unsent) != 0 || unsent == 0;
        },
        std::chrono::seconds(1), std::chrono::milliseconds(1));
    linger abort{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(c);
  }

  void Serve(int c) {
    rfc2217::Decoder d;
    rfc2217::Negotiation n;
    for (uint8_t o : {rfc2217::OPT_BINARY, rfc2217::OPT_SGA}) n.local[o].accept = n.remote[o].accept = true;
    n.remote[rfc2217::OPT_COMPORT].accept = mode_ == Mode::Serve;
    uint8_t buf[1024];
    while (!stop_) {
      pollfd p{c, static_cast<short>(reading ? POLLIN : 0), 0};
      if (poll(&p, 1, 50) <= 0 || !reading) continue;
      ssize_t got = recv(c, buf, sizeof buf, 0);
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) Handle(d, n, buf[i]);
    }
    std::lock_guard lock(sendMutex_);
    close(c);
    conn_ = -1;
  }

  void Handle(rfc2217::Decoder &d, rfc2217::Negotiation &n, uint8_t b) {
    using namespace rfc2217;
    std::string entry;
    Bytes reply;
    const Token token = d.Feed(b);
    switch (token) {
      case Token::Data:
        entry = "D:" + std::to_string(d.byte);
        if (onData_) reply = onData_(d.byte);
        break;
      case Token::Option:
        entry = "O:" + std::to_string(d.verb) + ":" + std::to_string(d.option);
        if (mode_ != Mode::Silent) n.Receive(reply, d.verb, d.option);
        break;
      case Token::Subneg: {
        ComPort cp{};
        if (!SplitComPort(d, cp)) break;
        entry = "S:" + std::to_string(cp.command);
        for (size_t i = 0; i < cp.length; ++i) entry += ":" + std::to_string(cp.value[i]);
        std::function<Bytes(uint8_t, uint8_t)> before;
        {
          std::lock_guard lock(mutex_);
          before = beforeAnswer_;
        }
        if (before) reply = before(cp.command, cp.length > 0 ? cp.value[0] : 0);
        // A question (value 0) about a setting is answered with the one in force.
        static const Bytes current[5] = {{}, {0, 1, 0xC2, 0}, {7}, {PARITY_EVEN}, {STOPSIZE_2}};
        bool question = cp.command >= SET_BAUDRATE && cp.command <= SET_STOPSIZE &&
                        std::all_of(cp.value, cp.value + cp.length, [](uint8_t v) { return v == 0; });
        if (question) {
          cp.value = current[cp.command].data();
          cp.length = current[cp.command].size();
        }
        if (answer) AppendComPort(reply, static_cast<uint8_t>(cp.command + SERVER_OFFSET), cp.value, cp.length);
        break;
      }
      default:
        break;
    }
    // Answer first, so that a test that saw the entry knows the answer has gone.
    if (!reply.empty()) Push(reply);
    // A data byte joins the log and the data in one step: a test that waited for the
    // data must find the byte in the log too.
    if (!entry.empty()) {
      std::lock_guard lock(mutex_);
      log_.push_back(entry);
      if (token == Token::Data) data_.push_back(d.byte);
    }
    cv_.notify_all();
  }

  Mode mode_;
  int listen_ = -1;
  int port_ = 0;
  int conn_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_, sendMutex_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  std::vector<uint8_t> data_;
  std::function<rfc2217::Bytes(uint8_t, uint8_t)> beforeAnswer_;
  std::function<rfc2217::Bytes(uint8_t)> onData_;
  int accepted_ = 0;
};

}  // namespace nettest
