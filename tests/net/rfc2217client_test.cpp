#include "platform/rfc2217client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/net/fakeserver.h"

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

// A loopback port that nobody listens on.
int ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

TEST(Rfc2217Open, FailuresHaveTheirCodes) {
  Client c;
  EXPECT_EQ(c.Open("rfc2217://127.0.0.1"), ErrorInvalidParameter);
  EXPECT_EQ(c.Open("rfc2217://127.0.0.1:" + std::to_string(ClosedPort())), ErrorFileNotFound);
  {
    FakeServer refusing(FakeServer::Mode::RefuseComPort);
    EXPECT_EQ(c.Open(refusing.Url()), ErrorNotSupported);
  }
  {
    FakeServer dropping(FakeServer::Mode::Drop);
    EXPECT_EQ(c.Open(dropping.Url()), ErrorAccessDenied);
  }
  {
    FakeServer silent(FakeServer::Mode::Silent);
    EXPECT_EQ(c.Open(silent.Url(), 300ms), ErrorSemTimeout);
  }
  EXPECT_FALSE(c.IsOpen());
}

TEST(Rfc2217Open, NegotiatesAndIsHeldExclusively) {
  FakeServer server;
  Client a, b;
  ASSERT_EQ(a.Open(server.Url()), 0u);
  auto log = server.Log();
  for (const char *o : {"O:251:0", "O:253:0", "O:251:3", "O:253:3", "O:251:44"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), o), log.end()) << o;
  }
  // Line-state and modem-state masks and a purge follow the negotiation.
  ASSERT_TRUE(server.WaitFor([](auto &l) { return l.size() >= 8; }));
  EXPECT_EQ(server.ComPortLog(), (std::vector<std::string>{"S:10:30", "S:11:255", "S:12:3"}));

  EXPECT_EQ(b.Open(server.Url()), ErrorAccessDenied);
  a.Close();
  EXPECT_EQ(b.Open(server.Url()), 0u);
  EXPECT_EQ(server.Accepted(), 3);
}

struct Connected : ::testing::Test {
  FakeServer server;
  Client client;
  void SetUp() override {
    ASSERT_EQ(client.Open(server.Url()), 0u);
    ASSERT_TRUE(server.WaitFor([](auto &l) { return std::find(l.begin(), l.end(), "S:12:3") != l.end(); }));
  }
  size_t Sent(const uint8_t *p, size_t n) {
    return static_cast<size_t>(client.Write(p, n, Clock::now() + 1s));
  }
};

// Settings travel in the data stream where they were made, so the far end applies a
// parity change from the next byte on; only what changed is sent again.
TEST_F(Connected, SettingsGoInOrderWithTheData) {
  Settings odd{19200, 8, 1, 0, true};
  Settings even = odd;
  even.parity = 2;
  uint8_t cmd = 0x01, data[2] = {0xFF, 0x03}, next = 0x05;
  ASSERT_TRUE(client.Configure(odd));
  ASSERT_EQ(Sent(&cmd, 1), 1u);
  ASSERT_TRUE(client.Configure(even));
  ASSERT_EQ(Sent(data, 2), 2u);
  ASSERT_TRUE(client.Configure(even));
  ASSERT_TRUE(client.Configure(odd));
  ASSERT_EQ(Sent(&next, 1), 1u);
  ASSERT_TRUE(server.WaitData(4));
  auto log = server.Log();
  auto first = std::find(log.begin(), log.end(), "S:1:0:0:75:0");
  ASSERT_NE(first, log.end());
  std::vector<std::string> tail(first, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"S:1:0:0:75:0", "S:2:8", "S:3:2", "S:4:1", "S:5:3", "D:1",
                                             "S:3:3", "D:255", "D:3", "S:3:2", "D:5"}));
  // The server's answer to the speed is kept.
  auto until = Clock::now() + 5s;
  while (client.AnsweredBaud() != 19200 && Clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(client.AnsweredBaud(), 19200u);
}

TEST_F(Connected, ReceivesDataLineErrorsAndModemEvents) {
  Bytes in;
  AppendComPort(in, NOTIFY_LINESTATE + SERVER_OFFSET, LINE_PARITY | LINE_FRAMING | LINE_DATA_READY);
  uint8_t data[] = {0x06, 0xFF, 0x0D, 0x00};
  AppendData(in, data, sizeof data);
  AppendComPort(in, NOTIFY_MODEMSTATE + SERVER_OFFSET, MODEM_CTS | MODEM_RI | MODEM_DELTA_CTS);
  server.Push(in);
  uint8_t got[8] = {};
  size_t n = 0;
  while (n < 4 && client.WaitReadable(Clock::now() + 5s)) n += static_cast<size_t>(client.Read(got + n, 8 - n));
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(0, memcmp(got, data, 4));
  uint32_t ms = 0;
  auto until = Clock::now() + 5s;
  while ((!client.ModemStatus(ms) || ms == 0) && Clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ms, 0x50u);
  EXPECT_EQ(client.TakeErrors(), CeRxparity | CeFrame);
  EXPECT_EQ(client.TakeErrors(), 0u);
  EXPECT_EQ(client.TakeEvents(), EvErr | EvRxchar | EvCts | EvRing);
}

// The far end loops RTS back to CTS, but its report comes late: a status read right
// after the change must see the new state, as the reader's presence test needs.
TEST_F(Connected, ModemReadAfterALineChangeWaitsForTheReport) {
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
    ASSERT_TRUE(client.SetRts(false));
    ASSERT_TRUE(client.ModemStatus(ms));
    EXPECT_EQ(ms & 0x10, 0u);
    ASSERT_TRUE(client.SetRts(true));
    ASSERT_TRUE(client.ModemStatus(ms));
    EXPECT_EQ(ms & 0x10, 0x10u);
  }
}

TEST_F(Connected, ModemReadWaitsOnlyWithinItsBound) {
  uint32_t ms = 0;
  // A change the far end does not report: the read ends soon after the answer.
  ASSERT_TRUE(client.SetDtr(true));
  auto start = Clock::now();
  ASSERT_TRUE(client.ModemStatus(ms));
  EXPECT_LT(Clock::now() - start, 800ms);
  // Setting a line to the state it has waits for nothing at all.
  ASSERT_TRUE(client.SetDtr(true));
  start = Clock::now();
  ASSERT_TRUE(client.ModemStatus(ms));
  EXPECT_LT(Clock::now() - start, 40ms);
  // A server that answers nothing: the read gives up after about a second.
  server.answer = false;
  ASSERT_TRUE(client.SetDtr(false));
  start = Clock::now();
  ASSERT_TRUE(client.ModemStatus(ms));
  EXPECT_GE(Clock::now() - start, 900ms);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(Connected, WriteWaitsForCtsWithHardwareFlow) {
  ASSERT_TRUE(client.Configure({19200, 8, 2, 0, true}));
  server.PushComPort(NOTIFY_MODEMSTATE + SERVER_OFFSET, MODEM_DELTA_CTS);
  auto until = Clock::now() + 5s;
  while ((client.TakeEvents() & EvCts) == 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
  // CTS reported off holds the byte back until the deadline.
  uint8_t b = 0x42;
  auto start = Clock::now();
  EXPECT_EQ(client.Write(&b, 1, start + 200ms), 0);
  EXPECT_GE(Clock::now() - start, 190ms);
  // CTS comes on while a write waits: the byte goes.
  std::thread on([&] {
    std::this_thread::sleep_for(50ms);
    server.PushComPort(NOTIFY_MODEMSTATE + SERVER_OFFSET, MODEM_CTS | MODEM_DELTA_CTS);
  });
  EXPECT_EQ(client.Write(&b, 1, Clock::now() + 5s), 1);
  on.join();
  ASSERT_TRUE(server.WaitData(1));
  EXPECT_EQ(server.Data(), Bytes{0x42});
}

// Data the server sent before it purged its buffer is dropped on arrival; what it
// sends after answering the purge is kept.
TEST_F(Connected, PurgeDropsDataThatLeftTheServerBeforeIt) {
  server.SetBeforeAnswer([](uint8_t command, uint8_t) {
    Bytes b;
    if (command == PURGE_DATA) b = {'o', 'l', 'd'};
    return b;
  });
  server.PushData({'x'});
  ASSERT_TRUE(client.WaitReadable(Clock::now() + 5s));
  ASSERT_TRUE(client.Purge(true, true));
  EXPECT_EQ(client.Queued(), 0u);
  ASSERT_TRUE(server.WaitFor([](auto &l) { return std::count(l.begin(), l.end(), "S:12:3") == 2; }));
  server.PushData({'n', 'e', 'w'});
  uint8_t got[8] = {};
  size_t n = 0;
  while (n < 3 && client.WaitReadable(Clock::now() + 5s)) n += static_cast<size_t>(client.Read(got + n, 8 - n));
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(got), 3), "new");
}

TEST_F(Connected, LostConnectionFailsEverything) {
  server.PushData({'a'});
  ASSERT_TRUE(client.WaitReadable(Clock::now() + 5s));
  server.Hangup();
  auto until = Clock::now() + 5s;
  while (!client.Lost() && Clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(client.Lost());
  uint8_t b = 0;
  EXPECT_EQ(client.Read(&b, 1), 1);  // what arrived is still read
  EXPECT_EQ(b, 'a');
  EXPECT_EQ(client.Read(&b, 1), -1);
  EXPECT_EQ(client.Write(&b, 1, Clock::now() + 1s), -1);
  uint32_t ms;
  EXPECT_FALSE(client.ModemStatus(ms));
  EXPECT_FALSE(client.Configure({9600, 8, 0, 0, false}));
  EXPECT_FALSE(client.SetRts(true));
  EXPECT_FALSE(client.WaitReadable(Clock::now() + 1s));
}

}  // namespace
