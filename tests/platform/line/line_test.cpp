// The native line over a simulated device and a pseudo-terminal: transfers by
// deadlines, line errors with the byte they came with, purges, the device gone, the
// opening as CreateFileA's, and the byte trace.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ports/line.h"
#include "platform/ports/simdevice.h"
#include "platform/trace/portopening.h"
#include "platform/win/wakefd.h"
#include "platform/win/win32.h"
#include "tests/common/env.h"
#include "tests/common/simport.h"
#include "tests/common/tempdir.h"
#include "tests/common/trace_counter.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr unsigned kPort = 6;

// A device that answers every byte with the same byte, or with nothing.
class Echo : public sim::Device {
 public:
  explicit Echo(bool answer = true) : answer_(answer) {}
  void HostByte(uint8_t byte, const sim::LineSettings &) override {
    if (answer_) line_->Send(byte);
  }
  void Attached(sim::Line &line) override { line_ = &line; }

 private:
  const bool answer_;
  sim::Line *line_ = nullptr;
};

std::unique_ptr<port::Line> OpenPort() {
  uint32_t error = 0;
  auto line = port::Line::Open("COM" + std::to_string(kPort), error);
  EXPECT_TRUE(line) << error << " " << portmap::LastOpening().reason;
  return line;
}

Clock::time_point In(milliseconds ms) { return Clock::now() + ms; }

// Everything a device sends, taken by receives until n bytes came; each receive's
// outcome is kept.
std::vector<port::Transfer> ReceiveAll(port::Line &line, std::string &got, size_t n) {
  std::vector<port::Transfer> transfers;
  uint8_t buffer[16];
  while (got.size() < n) {
    port::Transfer t = line.Receive(buffer, sizeof buffer, In(milliseconds(10000)));
    transfers.push_back(t);
    if (t.status != port::Status::Done) break;
    got.append(reinterpret_cast<const char *>(buffer), t.count);
  }
  return transfers;
}

TEST(Line, SendsAndReceivesOnAPacedLine) {
  testcommon::SimPort sim(kPort, "line-echo", std::make_shared<Echo>(), true);
  auto line = OpenPort();
  ASSERT_TRUE(line);
  const uint8_t out[] = {'a', 'b', 'c', 'd', 'e'};
  port::Transfer sent = line->Send(out, sizeof out, In(milliseconds(10000)));
  EXPECT_EQ(sent.status, port::Status::Done);
  EXPECT_EQ(sent.count, sizeof out);
  std::string got;
  const auto transfers = ReceiveAll(*line, got, sizeof out);
  EXPECT_EQ(got, "abcde");
  // Paced, the echo comes a character at a time: a receive returns with what is there.
  EXPECT_GT(transfers.size(), 1u);
}

TEST(Line, ALineErrorEndsItsBatchWithTheByteItCameWith) {
  testcommon::SimPort sim(kPort, "line-errors", std::make_shared<Echo>(false));
  auto line = OpenPort();
  ASSERT_TRUE(line);
  sim.Line().Send('a');
  sim.Line().Send('b');
  sim.Line().Send('c', win::CE_FRAME);
  sim.Line().Send('d');
  std::string got;
  const auto transfers = ReceiveAll(*line, got, 4);
  ASSERT_EQ(got, "abcd");
  size_t upTo = 0;
  for (const port::Transfer &t : transfers) {
    upTo += t.count;
    EXPECT_EQ(t.errors, upTo == 3 ? win::CE_FRAME : 0u) << "after " << upTo << " bytes";
  }
  // An error without a byte comes alone, at once.
  sim.Line().InjectLineError(win::CE_BREAK);
  uint8_t byte = 0;
  port::Transfer t = line->Receive(&byte, 1, In(milliseconds(10000)));
  EXPECT_EQ(t.status, port::Status::Done);
  EXPECT_EQ(t.count, 0u);
  EXPECT_EQ(t.errors, win::CE_BREAK);
}

// A reader that says it takes several bytes in a row is woken once, when the last of
// them is there; never past a damaged byte, which ends its answer, nor past a pause
// that one byte at a time would have timed out on.
TEST(Line, AReaderOfBytesInARowWakesOnceForThem) {
  struct Case {
    const char *name;
    std::vector<std::pair<char, uint32_t>> burst;  // sent at once, paced
    size_t awaited;
    size_t queuedAfterFirst;  // at least, once the first byte is taken
    bool later;               // one more byte 2 s after the burst, which must not be waited for
  };
  const Case cases[] = {
      {"sound", {{'a', 0}, {'b', 0}, {'c', 0}, {'d', 0}, {'e', 0}}, 4, 3, false},
      {"damaged", {{'a', 0}, {'b', 0}, {'c', win::CE_FRAME}}, 6, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testcommon::SimPort sim(kPort, "line-row", std::make_shared<Echo>(false), true);
    auto line = OpenPort();
    ASSERT_TRUE(line);
    // The burst starts a second from now, so that the reader is surely waiting when
    // its first byte comes (one already there is taken at once, without a wait).
    bool first = true;
    for (const auto &[byte, errors] : c.burst) {
      sim.Line().Send(static_cast<uint8_t>(byte), errors, std::chrono::microseconds(first ? 1000000 : 0));
      first = false;
    }
    if (c.later) sim.Line().Send('z', 0, std::chrono::microseconds(3000000));
    uint8_t byte = 0;
    port::Transfer t = line->Receive(&byte, 1, In(milliseconds(5000)), c.awaited);
    ASSERT_EQ(t.status, port::Status::Done);
    EXPECT_EQ(byte, 'a');
    EXPECT_GE(line->Queued(), c.queuedAfterFirst);
    if (!c.later) continue;
    EXPECT_EQ(line->Queued(), c.queuedAfterFirst);
    while (line->Queued() > 0) line->Receive(&byte, 1, In(milliseconds(3000)));
    EXPECT_EQ(line->TryReceive(&byte, 1).count, 0u) << "woken for the byte after the damaged one";
  }
  // A pause longer than the deadline: the byte after it times out, as it would for a
  // reader taking one byte at a time.
  testcommon::SimPort sim(kPort, "line-row", std::make_shared<Echo>(false), true);
  auto line = OpenPort();
  ASSERT_TRUE(line);
  sim.Line().Send('a');
  sim.Line().Send('b');
  sim.Line().Send('c', 0, std::chrono::microseconds(1600000));
  std::string got;
  port::Transfer t;
  for (size_t i = 0; i < 3; ++i) {
    uint8_t byte = 0;
    t = line->Receive(&byte, 1, In(milliseconds(1000)), 3 - i);
    if (t.status != port::Status::Done) break;
    got += static_cast<char>(byte);
  }
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(t.status, port::Status::TimedOut);
}

TEST(Line, DeadlinesEndTransfersAndTheTraceSaysSo) {
  testcommon::TraceCounter trace;
  testcommon::SimPort sim(kPort, "line-silent", std::make_shared<Echo>(false), true);
  auto line = OpenPort();
  ASSERT_TRUE(line);
  uint8_t byte = 0;
  const Clock::time_point deadline = In(milliseconds(30));
  port::Transfer t = line->Receive(&byte, 1, deadline);
  EXPECT_EQ(t.status, port::Status::TimedOut);
  EXPECT_EQ(t.count, 0u);
  EXPECT_GE(Clock::now(), deadline) << "the time-out is waited out";
  // At 9600 bit/s 64 characters take 67 ms of wire: most are left behind.
  const std::vector<uint8_t> many(64, 0x55);
  t = line->Send(many.data(), many.size(), In(milliseconds(5)));
  EXPECT_EQ(t.status, port::Status::TimedOut);
  EXPECT_LT(t.count, many.size());
  line.reset();
  EXPECT_EQ(trace.Count("timeout read 0 of 1 bytes"), 1);
  EXPECT_EQ(trace.Count("timeout write " + std::to_string(t.count) + " of 64 bytes"), 1);
}

TEST(Line, APurgeDropsTheBytesButKeepsTheirErrors) {
  testcommon::SimPort sim(kPort, "line-purge", std::make_shared<Echo>(false));
  auto line = OpenPort();
  ASSERT_TRUE(line);
  sim.Line().Send('x', win::CE_RXPARITY);
  sim.Line().Send('y');
  ASSERT_TRUE(line->Purge(port::ClearRx));
  EXPECT_EQ(line->PendingErrors(), win::CE_RXPARITY);
  EXPECT_EQ(line->ClearErrors(), win::CE_RXPARITY);
  EXPECT_EQ(line->ClearErrors(), 0u);
  uint8_t byte = 0;
  EXPECT_EQ(line->Receive(&byte, 1, In(milliseconds(20))).status, port::Status::TimedOut);
}

TEST(Line, AGoneDeviceFailsEveryCallAtOnce) {
  testcommon::TraceCounter trace;
  testcommon::SimPort sim(kPort, "line-gone", std::make_shared<Echo>());
  auto line = OpenPort();
  ASSERT_TRUE(line);
  sim.Line().SetVanished(true);
  uint8_t byte = 0;
  port::Transfer t = line->Receive(&byte, 1, Clock::time_point::max());
  EXPECT_EQ(t.status, port::Status::Gone);
  EXPECT_TRUE(line->Gone());
  EXPECT_EQ(line->GoneError(), win::ERROR_BAD_COMMAND);
  EXPECT_EQ(line->Send(&byte, 1, Clock::time_point::max()).status, port::Status::Gone);
  EXPECT_EQ(line->WaitFd(), -1);
  EXPECT_FALSE(line->Purge(port::ClearRx));
  EXPECT_EQ(line->SetDtr(false), win::ERROR_BAD_COMMAND);
  line.reset();
  EXPECT_EQ(trace.Count("gone error=22"), 1) << "the trace tells it once";
}

// A caller that polls the line with something of its own (a server with a client's
// socket) wakes for either, and takes a paced line's bytes at their moments.
TEST(Line, APollingCallerWakesForItsOwnDescriptorAndForTheLine) {
  testcommon::SimPort sim(kPort, "line-poll", std::make_shared<Echo>(), true);
  auto line = OpenPort();
  ASSERT_TRUE(line);
  const int own = platform::NewWakeFd();
  ASSERT_GE(own, 0);
  platform::Poke(own);
  pollfd fd{own, POLLIN, 0};
  EXPECT_TRUE(line->Wait(&fd, 1, In(milliseconds(10000))));
  EXPECT_TRUE(fd.revents & POLLIN);
  platform::Drain(own);

  const uint8_t out[] = {1, 2, 3};
  size_t sent = 0;
  std::vector<uint8_t> got;
  const Clock::time_point limit = In(milliseconds(10000));
  while (got.size() < sizeof out && Clock::now() < limit) {
    if (sent < sizeof out) sent += line->TrySend(out + sent, sizeof out - sent).count;
    uint8_t buffer[8];
    port::Transfer t = line->TryReceive(buffer, sizeof buffer);
    ASSERT_NE(t.status, port::Status::Gone);
    got.insert(got.end(), buffer, buffer + t.count);
    if (t.count > 0) continue;
    pollfd fds[2] = {{own, POLLIN, 0}, {line->WaitFd(), POLLIN, 0}};
    const Clock::time_point due = line->NextDue();
    const int ms = due == Clock::time_point::max()
                       ? 1000
                       : static_cast<int>(std::chrono::ceil<milliseconds>(due - Clock::now()).count());
    if (poll(fds, 2, ms < 0 ? 0 : ms) > 0) line->Woke(fds[1].revents);
  }
  EXPECT_EQ(got, std::vector<uint8_t>(out, out + sizeof out));
  close(own);
}

// One opener for CreateFileA and the line: the same outcome and the same record.
TEST(Line, OpensAsCreateFileADoes) {
  testcommon::TempDir dir;
  const std::string plain = dir.Path() + "/plain.txt";
  std::ofstream(plain) << "x";
  struct Case {
    std::string value;
    uint32_t error;  // of CreateFileA; the line's differs only for a file that is no port
    portmap::Problem problem;
  } cases[] = {
      {"/dev/nonexistent-tty", win::ERROR_FILE_NOT_FOUND, portmap::Problem::NoDevice},
      {"sim:no-such-device", win::ERROR_FILE_NOT_FOUND, portmap::Problem::BadValue},
      {"rfc2217://bad", win::ERROR_INVALID_PARAMETER, portmap::Problem::BadValue},
      {plain, 0, portmap::Problem::NotSerial},
      {"sim:loop", 0, portmap::Problem::None},
  };
  for (const Case &c : cases) {
    testcommon::PortMapEntry entry(kPort, c.value);
    const std::string name = "COM" + std::to_string(kPort);
    win::HANDLE h = win::CreateFileA(name.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                     win::OPEN_EXISTING, 0, nullptr);
    const uint32_t windowsError = h == win::INVALID_HANDLE_VALUE ? win::GetLastError() : 0;
    const portmap::Opening byHandle = portmap::LastOpening();
    if (h != win::INVALID_HANDLE_VALUE) win::CloseHandle(h);
    uint32_t error = 0;
    auto line = port::Line::Open(name, error);
    const portmap::Opening byLine = portmap::LastOpening();
    EXPECT_EQ(windowsError, c.error) << c.value;
    EXPECT_EQ(error, c.problem == portmap::Problem::NotSerial ? win::ERROR_INVALID_FUNCTION : c.error) << c.value;
    EXPECT_EQ(line != nullptr, error == 0) << c.value;
    EXPECT_EQ(byLine.problem, c.problem) << c.value;
    EXPECT_EQ(byLine.problem, byHandle.problem) << c.value;
    EXPECT_EQ(byLine.reason, byHandle.reason) << c.value;
    EXPECT_EQ(byLine.device, byHandle.device) << c.value;
    EXPECT_EQ(byLine.port, kPort) << c.value;
  }
}

// The far end of a pseudo-terminal, raw at 9600 bit/s (both ends share their
// settings).
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = ptsname(master_);
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    tcsetattr(master_, TCSANOW, &raw);
  }
  ~Pty() { Close(); }
  void Close() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  int Master() const { return master_; }
  const std::string &Slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

// The lines a port wrote to the trace, from its opening on, without their times and
// writers.
std::vector<std::string> PortEvents(const std::string &path, const std::string &open) {
  std::ifstream in(path);
  std::vector<std::string> events;
  std::string line;
  std::string port;
  while (std::getline(in, line)) {
    const size_t hash = line.find(" #");
    if (hash == std::string::npos) continue;
    const std::string event = line.substr(hash + 1);
    if (port.empty() && event.find(" open " + open) != std::string::npos) port = event.substr(0, event.find(' '));
    if (!port.empty() && event.starts_with(port + " ")) events.push_back(event.substr(port.size() + 1));
  }
  return events;
}

TEST(Line, TracesATtyAsTheCommLayerDoes) {
  Pty pty;
  ASSERT_GE(pty.Master(), 0);
  testcommon::TraceCounter trace;
  uint32_t error = 0;
  auto line = port::Line::Open(pty.Slave(), error);
  ASSERT_TRUE(line) << error;
  win::LineSettings s = line->Settings();
  s.baudRate = 19200;
  s.parity = win::EVENPARITY;
  ASSERT_EQ(line->Configure(s), 0u);
  const uint8_t out[] = {0x41, 0xFF};
  ASSERT_EQ(line->Send(out, sizeof out, In(milliseconds(10000))).count, 2u);
  uint8_t far[2] = {};
  ASSERT_EQ(read(pty.Master(), far, 2), 2);
  ASSERT_EQ(write(pty.Master(), "\x06", 1), 1);
  uint8_t in[2] = {};
  EXPECT_EQ(line->Receive(in, 2, In(milliseconds(10000))).count, 1u);
  EXPECT_EQ(line->Receive(in, 1, In(milliseconds(20))).status, port::Status::TimedOut);
  ASSERT_TRUE(line->Purge(port::ClearRx));
  pty.Close();  // the far end goes, as a USB adapter pulled out
  EXPECT_EQ(line->Receive(in, 1, In(milliseconds(10000))).status, port::Status::Gone);
  line.reset();
  const std::vector<std::string> expected = {
      "open " + pty.Slave() + " -> " + pty.Slave() + " (a pseudo-terminal)",
      "settings 9600 8 none 1 flow=none",
      "out rts=1",
      "out dtr=1",
      "settings 19200 8 even 1 flow=none",
      "tx 0x41 even",
      "tx 0xFF even",
      "rx 0x06 even",
      "timeout read 0 of 1 bytes",
      "purge rx-clear",
      "gone error=22 (the device went away)",
      "close",
  };
  EXPECT_EQ(PortEvents(testcommon::TraceCounter::Path(), pty.Slave()), expected);
}

}  // namespace
