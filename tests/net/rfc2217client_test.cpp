#include "platform/rfc2217/rfc2217client.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/trace/portopening.h"
#include "platform/win/win32.h"
#include "tests/net/fakeserver.h"
#include "tests/common/freeport.h"
#include "tests/common/wait.h"

namespace {

using namespace rfc2217;
using namespace std::chrono_literals;
using nettest::FakeServer;
using Clock = Client::Clock;

TEST(Rfc2217Url, AcceptsHostAndPortOnly) {
  struct Case {
    const char *value;
    bool ok;
    const char *host;
    const char *port;
  } cases[] = {
      {"rfc2217://127.0.0.1:7000", true, "127.0.0.1", "7000"},
      {"RFC2217://serial-server.example:1", true, "serial-server.example", "1"},
      {"rfc2217://[::1]:65535", true, "::1", "65535"},
      {"rfc2217://host_1:080", true, "host_1", "80"},
      {"", false, "", ""},
      {"rfc2217://", false, "", ""},
      {"rfc2217://host", false, "", ""},
      {"rfc2217://host:", false, "", ""},
      {"rfc2217://:7000", false, "", ""},
      {"rfc2217://host:0", false, "", ""},
      {"rfc2217://host:65536", false, "", ""},
      {"rfc2217://host:123456", false, "", ""},
      {"rfc2217://host:+700", false, "", ""},
      {"rfc2217://host:12a", false, "", ""},
      {"rfc2217://user@host:7000", false, "", ""},
      {"rfc2217://host:7000/", false, "", ""},
      {"rfc2217://host:7000?logging=debug", false, "", ""},
      {"rfc2217://ho st:7000", false, "", ""},
      {"rfc2217://host;rm -rf:7000", false, "", ""},
      {"rfc2217://::1:7000", false, "", ""},
      {"rfc2217://[::1:7000", false, "", ""},
      {"rfc2217://[::1]7000", false, "", ""},
      {"tcp://host:7000", false, "", ""},
      {"rfc2217:/host:7000", false, "", ""},
  };
  for (const Case &c : cases) {
    Endpoint ep;
    EXPECT_EQ(ParseUrl(c.value, ep), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(ep.host, c.host);
      EXPECT_EQ(ep.port, c.port);
    }
  }
}

TEST(Rfc2217Open, FailuresHaveTheirCodes) {
  Client c;
  EXPECT_EQ(c.Open("rfc2217://127.0.0.1"), win::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(c.Open("rfc2217://127.0.0.1:" + std::to_string(testcommon::FreePort())), win::ERROR_FILE_NOT_FOUND);
  {
    FakeServer refusing(FakeServer::Mode::RefuseComPort);
    EXPECT_EQ(c.Open(refusing.Url()), win::ERROR_NOT_SUPPORTED);
  }
  {
    FakeServer dropping(FakeServer::Mode::Drop);
    EXPECT_EQ(c.Open(dropping.Url()), win::ERROR_ACCESS_DENIED);
  }
  {
    FakeServer silent(FakeServer::Mode::Silent);
    EXPECT_EQ(c.Open(silent.Url(), 300ms), win::ERROR_SEM_TIMEOUT);
  }
  EXPECT_FALSE(c.IsOpen());
}

// A busy server that offers its options, says why in a write of its own and resets the
// connection may do all that before the client has said a word, or while it answers
// the offers: either way the reset must not cost the server's words.
TEST(Rfc2217Open, ABusyServersWordsSurviveTheReset) {
  FakeServer busy(FakeServer::Mode::ResetWithText);
  int withoutText = 0;
  std::string last;
  for (int i = 0; i < 30; ++i) {
    win::HANDLE h = win::CreateFileA(busy.Url().c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                     win::OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(h, win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    portmap::Opening o = portmap::LastOpening();
    EXPECT_EQ(o.problem, portmap::Problem::Busy);
    if (o.reason.find("refused the connection: \"Port already in use\"") == std::string::npos) {
      ++withoutText;
      last = o.reason;
    }
  }
  EXPECT_EQ(withoutText, 0) << "of 30 openings; the last: " << last;
}

TEST(Rfc2217Open, NegotiatesAsksForTheSettingsAndIsHeldExclusively) {
  FakeServer server;
  Client a, b;
  ASSERT_EQ(a.Open(server.Url()), 0u);
  auto log = server.Log();
  for (const char *o : {"O:251:0", "O:253:0", "O:251:3", "O:253:3", "O:251:44"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), o), log.end()) << o;
  }
  // Line-state and modem-state masks, a purge, no flow control, DTR and RTS on, and
  // the questions for the settings.
  EXPECT_EQ(server.ComPortLog(),
            (std::vector<std::string>{"S:10:30", "S:11:255", "S:12:3", "S:5:1", "S:5:8", "S:5:11",
                                      "S:1:0:0:0:0", "S:2:0", "S:3:0", "S:4:0"}));
  EXPECT_EQ(a.CurrentSettings(),
            (win::LineSettings{.baudRate = 115200, .parity = 2, .dataBits = 7, .stopBits = 2}));

  EXPECT_EQ(b.Open(server.Url()), win::ERROR_ACCESS_DENIED);
  a.Close();
  EXPECT_EQ(b.Open(server.Url()), 0u);
  EXPECT_EQ(server.Accepted(), 3);
}

struct Connected : ::testing::Test {
  FakeServer server;
  Client client;
  void SetUp() override { ASSERT_EQ(client.Open(server.Url()), 0u); }
  long Send(const uint8_t *p, size_t n) {
    uint32_t error = 0;
    return client.Send(p, n, error);
  }
};

// Each case twice: with the connection's thread reading, and with the caller reading
// as the comm layer does, where a thread of the port watches NewsFd and acknowledges,
// and every call to the client is made under the port's lock (so that a call that
// waits in the client keeps the watcher from acknowledging meanwhile).
struct EitherReader : Connected, ::testing::WithParamInterface<bool> {
  std::mutex port;
  std::atomic<bool> stop{false};
  std::thread watcher;

  void SetUp() override {
    Connected::SetUp();
    if (!GetParam()) return;
    client.CallerReads();
    watcher = std::thread([this] {
      while (!stop) {
        pollfd p{client.NewsFd(), POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        std::lock_guard lock(port);
        client.Acknowledge();
      }
    });
  }
  void TearDown() override {
    stop = true;
    if (watcher.joinable()) watcher.join();
  }
  uint32_t ModemStatus(uint32_t &ms) {
    std::lock_guard lock(port);
    return client.ModemStatus(ms);
  }
  // Receives one batch, waiting for it: in WaitReceive where the thread reads, else
  // until the watcher has taken something in.
  std::string Receive(uint32_t &errors) {
    uint8_t got[16];
    uint32_t error = 0;
    long n = 0;
    if (!GetParam()) {
      client.WaitReceive(Clock::now() + 5s);
      n = client.Receive(got, sizeof got, errors, error);
    } else {
      testcommon::WaitUntil([&] {
        std::lock_guard lock(port);
        n = client.Receive(got, sizeof got, errors, error);
        return n != 0 || errors != 0;
      }, 5s);
    }
    return n < 0 ? "lost" : std::string(reinterpret_cast<char *>(got), static_cast<size_t>(n));
  }
};

INSTANTIATE_TEST_SUITE_P(Reader, EitherReader, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "Caller" : "Thread"; });

// Settings travel in the data stream where they were made, so the far end applies a
// parity change from the next byte on; only what changed is sent again.
TEST_F(Connected, SettingsGoInOrderWithTheData) {
  win::LineSettings odd{.baudRate = 19200, .parity = 1, .dataBits = 8, .stopBits = 0};
  win::LineSettings even = odd;
  even.parity = 2;
  uint8_t cmd = 0x01, data[2] = {0xFF, 0x03}, next = 0x05;
  ASSERT_EQ(client.Configure(odd), 0u);
  ASSERT_EQ(client.SetCtsFlow(true), 0u);
  ASSERT_EQ(Send(&cmd, 1), 1);
  ASSERT_EQ(client.Configure(even), 0u);
  ASSERT_EQ(Send(data, 2), 2);
  ASSERT_EQ(client.Configure(even), 0u);
  ASSERT_EQ(client.SetCtsFlow(true), 0u);
  ASSERT_EQ(client.Configure(odd), 0u);
  ASSERT_EQ(Send(&next, 1), 1);
  ASSERT_TRUE(server.WaitData(4));
  auto log = server.Log();
  auto first = std::find(log.begin(), log.end(), "S:1:0:0:75:0");
  ASSERT_NE(first, log.end());
  std::vector<std::string> tail(first, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"S:1:0:0:75:0", "S:2:8", "S:3:2", "S:4:1", "S:5:3", "D:1",
                                             "S:3:3", "D:255", "D:3", "S:3:2", "D:5"}));
  EXPECT_EQ(client.CurrentSettings(), odd);
  EXPECT_TRUE(client.OutputEmpty());
}

// A server reports a line error after the character it tells of: the report belongs
// to the byte before it, however the stream is split on the way; reports the client
// did not ask for change nothing.
TEST_P(EitherReader, LineErrorsBelongToTheByteBeforeTheirReport) {
  Bytes in;
  AppendData(in, reinterpret_cast<const uint8_t *>("ab"), 2);
  AppendComPort(in, NOTIFY_LINESTATE + SERVER_OFFSET, LINE_PARITY | LINE_DATA_READY);
  AppendComPort(in, NOTIFY_LINESTATE + SERVER_OFFSET, LINE_FRAMING);
  AppendData(in, reinterpret_cast<const uint8_t *>("\xFF" "d"), 2);
  AppendComPort(in, NOTIFY_LINESTATE + SERVER_OFFSET, LINE_BREAK);
  AppendComPort(in, NOTIFY_LINESTATE + SERVER_OFFSET, LINE_THRE | LINE_TSRE);
  server.Push(in);
  // Each byte, and after it the errors that belong to it.
  const std::string expected = "ab[" + std::to_string(win::CE_RXPARITY | win::CE_FRAME) + "]\xFF" "d[" +
                               std::to_string(win::CE_BREAK) + "]";
  std::string got;
  auto until = Clock::now() + 5s;
  while (got.size() < expected.size() && Clock::now() < until) {
    uint32_t errors = 0;
    got += Receive(errors);
    if (errors != 0) got += "[" + std::to_string(errors) + "]";
  }
  EXPECT_EQ(got, expected);
}

// A purge drops data, not the line errors reported with it: they are the port's error
// state, still to be taken.
TEST_P(EitherReader, PurgeKeepsTheLineErrorsReported) {
  Bytes in;
  AppendData(in, reinterpret_cast<const uint8_t *>("a"), 1);
  AppendComPort(in, NOTIFY_LINESTATE + SERVER_OFFSET, LINE_FRAMING);
  AppendData(in, reinterpret_cast<const uint8_t *>("b"), 1);
  AppendComPort(in, NOTIFY_LINESTATE + SERVER_OFFSET, LINE_OVERRUN);
  AppendData(in, reinterpret_cast<const uint8_t *>("c"), 1);
  // One small write comes in one piece, which the client takes in whole.
  server.Push(in);
  ASSERT_TRUE(client.WaitReceive(Clock::now() + 5s));
  ASSERT_EQ(client.Purge(true, false), 0u);
  uint32_t errors = 0;
  EXPECT_EQ(Receive(errors), "");
  EXPECT_EQ(errors, win::CE_FRAME | win::CE_OVERRUN);
}

TEST_F(Connected, ModemLinesAsReported) {
  uint32_t ms = 0;
  // Nothing reported yet: as a port without modem lines.
  EXPECT_EQ(client.ModemStatus(ms), win::ERROR_NOT_SUPPORTED);
  server.PushComPort(NOTIFY_MODEMSTATE + SERVER_OFFSET, MODEM_CTS | MODEM_RI | MODEM_DELTA_CTS);
  auto until = Clock::now() + 5s;
  while (client.ModemStatus(ms) != 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ms, 0x50u);
  // The news descriptor was signalled.
  pollfd p{client.NewsFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);
  client.Acknowledge();
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

// The far end loops RTS back to CTS, but its report comes late: a status read right
// after the change must see the new state, as the reader's presence test needs.
TEST_P(EitherReader, ModemReadAfterALineChangeWaitsForTheReport) {
  server.SetBeforeAnswer([](uint8_t command, uint8_t value) {
    Bytes b;
    if (command == SET_CONTROL && (value == CONTROL_RTS_ON || value == CONTROL_RTS_OFF)) {
      std::this_thread::sleep_for(20ms);
      AppendComPort(b, NOTIFY_MODEMSTATE + SERVER_OFFSET,
                    static_cast<uint8_t>(value == CONTROL_RTS_ON ? MODEM_CTS | MODEM_DELTA_CTS : MODEM_DELTA_CTS));
    }
    return b;
  });
  for (int round = 0; round < 3; ++round) {
    uint32_t ms = 0xFF;
    ASSERT_EQ(client.SetRts(false), 0u);
    ASSERT_EQ(ModemStatus(ms), 0u);
    EXPECT_EQ(ms & 0x10, 0u);
    ASSERT_EQ(client.SetRts(true), 0u);
    ASSERT_EQ(ModemStatus(ms), 0u);
    EXPECT_EQ(ms & 0x10, 0x10u);
  }
}

// Each wait here is repeated, so that the wrong kind of wait (a second each, or 50 ms
// where none is due) adds up to at least twice the bound, while the bound is ten times
// what the right waits take, or more: a busy machine only makes the right waits longer
// by their hand-overs, and a wait never ends early.
TEST_F(Connected, ModemReadWaitsOnlyWithinItsBound) {
  constexpr int kRepeats = 20;
  server.PushComPort(NOTIFY_MODEMSTATE + SERVER_OFFSET, 0);
  uint32_t ms = 0;
  auto until = Clock::now() + 5s;
  while (client.ModemStatus(ms) != 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
  // A change the far end does not report: the read ends soon after the answer (50 ms),
  // not at the bound of a second.
  bool dtr = true;  // as the connection set it
  auto start = Clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    dtr = !dtr;
    ASSERT_EQ(client.SetDtr(dtr), 0u);
    ASSERT_EQ(client.ModemStatus(ms), 0u);
  }
  EXPECT_GE(Clock::now() - start, kRepeats * 50ms);
  // Right: kRepeats x 50 ms; wrong: kRepeats x 1 s.
  EXPECT_LT(Clock::now() - start, kRepeats * 500ms) << "waited for the bound, not for the answer";
  // Setting a line to the state it has waits for nothing at all, not even the 50 ms.
  // Counted, not timed as a whole: a wrong wait makes every read last 50 ms or more (a
  // wait never ends early), while a right read is a local call that a busy machine may
  // now and then hold up; so fewer than half the reads may take that long.
  int waited = 0;
  for (int i = 0; i < 5 * kRepeats; ++i) {
    ASSERT_EQ(client.SetDtr(dtr), 0u);
    const auto read = Clock::now();
    ASSERT_EQ(client.ModemStatus(ms), 0u);
    if (Clock::now() - read >= 50ms) ++waited;
  }
  EXPECT_LT(waited, 5 * kRepeats / 2) << "waited after a line that did not change";
  // A server that answers nothing: the read gives up after about a second.
  server.answer = false;
  dtr = !dtr;
  ASSERT_EQ(client.SetDtr(dtr), 0u);
  start = Clock::now();
  ASSERT_EQ(client.ModemStatus(ms), 0u);
  EXPECT_GE(Clock::now() - start, 900ms);
  EXPECT_LT(Clock::now() - start, 60s) << "guards only against a hang";
  // Such a server is not waited for that long again: 50 ms each, not a second.
  start = Clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    dtr = !dtr;
    ASSERT_EQ(client.SetDtr(dtr), 0u);
    ASSERT_EQ(client.ModemStatus(ms), 0u);
  }
  // Right: kRepeats x 50 ms; wrong: kRepeats x 1 s.
  EXPECT_LT(Clock::now() - start, kRepeats * 500ms) << "waited a second again for a server that does not answer";
}

// Data the server sent before it purged its buffer is dropped on arrival; what it
// sends after answering the purge is kept.
TEST_P(EitherReader, PurgeDropsDataThatLeftTheServerBeforeIt) {
  server.SetBeforeAnswer([](uint8_t command, uint8_t) {
    Bytes b;
    if (command == PURGE_DATA) b = {'o', 'l', 'd'};
    return b;
  });
  server.PushData({'x'});
  ASSERT_TRUE(client.WaitReceive(Clock::now() + 5s));
  ASSERT_EQ(client.Purge(true, true), 0u);
  ASSERT_TRUE(server.WaitFor([](auto &l) { return std::count(l.begin(), l.end(), "S:12:3") == 2; }));
  server.PushData({'n', 'e', 'w'});
  uint32_t errors = 0;
  EXPECT_EQ(Receive(errors), "new");
}

// A server that offers an option over and over and reads none of the answers: the
// client stops taking its words once the answers it owes fill the output queue, and
// gives the connection up, with the reason, when the server takes nothing in time.
TEST_P(EitherReader, AServerThatStopsReadingIsLeftWithAReason) {
  client.SetStallLimit(500ms);
  server.reading = false;
  Bytes offers;
  // An option the client does not take: each offer is answered with a refusal.
  for (int i = 0; i < 4096; ++i) offers.insert(offers.end(), {IAC, WILL, 99});
  // Far more than the sockets' buffers on both sides can hold (tens of MB at most).
  const size_t most = 256u << 20;
  size_t sent = server.Flood(offers, most, 2s);
  EXPECT_LT(sent, most);
  EXPECT_TRUE(testcommon::WaitUntil([&] { return client.Lost(); }, 60s));
  EXPECT_NE(client.LostReason().find("stopped reading"), std::string::npos) << client.LostReason();
  uint8_t b = 0;
  uint32_t error = 0;
  EXPECT_EQ(client.Send(&b, 1, error), -1);
}

TEST_P(EitherReader, LostConnectionFailsEverything) {
  server.PushData({'a'});
  ASSERT_TRUE(client.WaitReceive(Clock::now() + 5s));
  server.Hangup();
  auto until = Clock::now() + 5s;
  while (!client.Lost() && Clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(client.Lost());
  EXPECT_NE(client.LostReason().find("closed the connection"), std::string::npos) << client.LostReason();
  uint32_t errors = 0, error = 0;
  uint8_t b = 0;
  EXPECT_EQ(client.Receive(&b, 1, errors, error), 1);  // what arrived is still read
  EXPECT_EQ(b, 'a');
  EXPECT_EQ(client.Receive(&b, 1, errors, error), -1);
  EXPECT_EQ(error, win::ERROR_BAD_COMMAND);
  error = 0;
  EXPECT_EQ(client.Send(&b, 1, error), -1);
  EXPECT_EQ(error, win::ERROR_BAD_COMMAND);
  uint32_t ms;
  EXPECT_EQ(ModemStatus(ms), win::ERROR_BAD_COMMAND);
  EXPECT_EQ(client.Configure({.baudRate = 9600, .parity = 0, .dataBits = 8, .stopBits = 0}), win::ERROR_BAD_COMMAND);
  EXPECT_EQ(client.SetRts(true), win::ERROR_BAD_COMMAND);
  EXPECT_EQ(client.Purge(true, false), win::ERROR_BAD_COMMAND);
}

}  // namespace
