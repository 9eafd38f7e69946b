// The register command exchange against the simulated register, through the port map,
// the platform's comm port and the register link's byte layer. What went over the line
// is checked on the register's side.
#include "driver/wymiana.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/laczekasy.h"
#include "driver/powod.h"
#include "driver/wynik.h"
#include "platform/ports/simdevice.h"
#include "sim/registerdevice.h"
#include "sim/registerfile.h"
#include "tests/common/child.h"
#include "tests/common/env.h"
#include "tests/common/paths.h"
#include "tests/common/simport.h"
#include "tests/common/trace_counter.h"

using namespace sim;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using testcommon::TraceCounter;

namespace {

constexpr unsigned kPort = 9;

RegisterData Register() {
  RegisterData d;
  std::string error;
  EXPECT_TRUE(ParseRegisterText("type 0x16\nversion 3\nletter B\nidentifier ABC12345678\nnumber 07\n"
                                "capacity 20\narticle 3 \"SER\" group=2 amount=1234 code=77\n"
                                "text 4 \"WITAMY\"\n",
                                d, error))
      << error;
  return d;
}

class Wymiana : public ::testing::Test {
 protected:
  void SetUp() override {
    device = std::make_shared<CashRegisterDevice>(Register());
    port = std::make_unique<testcommon::SimPort>(kPort, name, device);
    line = port->LinePtr();
    ASSERT_TRUE(OtwarcieLacza(kPort, 9600));
    KodWyniku = 0;
    PierwszaWymiana = false;
    TypUrzadzenia = 0x16;
    RodzajOdpowiedzi = 0;
    std::memset(BuforRozkazu, 0, sizeof BuforRozkazu);
    std::memset(BuforOdpowiedzi, 0xEE, sizeof BuforOdpowiedzi);
  }
  void TearDown() override {
    ZamkniecieLacza();
    line.reset();
    port.reset();
  }

  CashRegister &Kasa() { return device->Register(); }
  void Fault(RegisterPhase phase, int index, RegisterFaultKind kind, Bytes bytes = {}, int times = 1) {
    Kasa().Inject({phase, index, kind, std::move(bytes), -1, times});
  }
  // The bytes the host sent, in order.
  Bytes FromHost() {
    Bytes b;
    for (const RegisterWireByte &w : Kasa().Conversation()) {
      if (w.fromHost) b.push_back(w.value);
    }
    return b;
  }
  uint8_t Run(uint8_t command, uint8_t answer, uint8_t data, uint8_t reply, Bytes dataBytes = {}) {
    if (!dataBytes.empty()) std::memcpy(BuforRozkazu, dataBytes.data(), dataBytes.size());
    KodWyniku = 0;
    WykonanieRozkazu(command, answer, data, reply);
    return KodWyniku;
  }
  // Drops the rest of an answer that the exchange did not read.
  static void Flush() {
    do {
      OdebranieBajtuLaczaWCzasie(50);
    } while (!PrzekroczenieCzasu);
  }
  Bytes Answer(size_t n) { return Bytes(BuforOdpowiedzi, BuforOdpowiedzi + n); }

  std::string name = "kasa-wymiana";
  std::shared_ptr<CashRegisterDevice> device;
  std::unique_ptr<testcommon::SimPort> port;
  std::shared_ptr<Line> line;
};

TEST_F(Wymiana, PortIsSetUpForTheRegister) {
  EXPECT_EQ(line->Settings(), (LineSettings{9600, 0, 8, 0}));
  EXPECT_TRUE(line->Rts());
  EXPECT_TRUE(line->Dtr());
  EXPECT_TRUE(LaczeOtwarte());
  ZamkniecieLacza();
  EXPECT_FALSE(LaczeOtwarte());
  // No port: the exchange names that cause, before any byte.
  Kasa().ClearConversation();
  EXPECT_EQ(Run(0xC0, 3, 0, 0), Wynik::PortKasyNieOtwarty);
  EXPECT_TRUE(Kasa().Conversation().empty());
}

TEST_F(Wymiana, RegisterCommandsEndToEnd) {
  EXPECT_EQ(Run(0xFE, 4, 0, 0), 0);
  EXPECT_EQ(Answer(3), (Bytes{0x16, 3, 'B'}));
  EXPECT_EQ(Run(0x71, 12, 0, 0), 0);
  EXPECT_EQ(std::string(BuforOdpowiedzi, BuforOdpowiedzi + 11), "ABC12345678");
  EXPECT_EQ(Run(0xAC, 1, 2, 36, {3, 0}), 0);
  EXPECT_EQ(std::string(BuforOdpowiedzi, BuforOdpowiedzi + 19), "SER                ");
  EXPECT_EQ(Answer(35)[19], 2);
  EXPECT_EQ(Answer(35)[24], 0xD2);
  EXPECT_EQ(Run(0xAC, 1, 2, 36, {4, 0}), Wynik::BrakRekordu);
  EXPECT_EQ(Run(0xAC, 1, 2, 36, {21, 0}), Wynik::KoniecRekordow);
  EXPECT_EQ(Run(0xE6, 1, 2, 2, {20, 0}), 0);
  EXPECT_EQ(Run(0x9D, 1, 1, 42, {4}), 0);
  EXPECT_EQ(Answer(7), (Bytes{0, 'W', 'I', 'T', 'A', 'M', 'Y'}));
  EXPECT_EQ(Run(0xF9, 1, 2, 1, {0x0B, 0xF4}), 0);
  EXPECT_EQ(Kasa().Keys(), Bytes{0x0B});
  // Escape, command, data: in this order and nothing else.
  EXPECT_EQ(Kasa().Commands().back(), (RegisterCommand{0xF9, {0x0B, 0xF4}}));
  Kasa().ClearConversation();
  EXPECT_EQ(Run(0xAC, 1, 2, 36, {0x34, 0x12}), Wynik::KoniecRekordow);
  EXPECT_EQ(FromHost(), (Bytes{0x1B, 0xAC, 0x34, 0x12}));
}

TEST_F(Wymiana, AllCountsZeroSendsEscapeAndCommandOnly) {
  EXPECT_EQ(Run(0x66, 0, 0, 0), 0);
  EXPECT_EQ(FromHost(), (Bytes{0x1B, 0x66}));
  EXPECT_EQ(BuforOdpowiedzi[0], 0xEE);
}

TEST_F(Wymiana, DataWithoutAReplyAreGivenHalfASecond) {
  Kasa().SetCanned(0x47, {{0x06}, 2, {}});
  auto start = Clock::now();
  EXPECT_EQ(Run(0x47, 1, 2, 0, {0x12, 0x34}), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(490));
  EXPECT_EQ(Kasa().Commands().back(), (RegisterCommand{0x47, {0x12, 0x34}}));
}

TEST_F(Wymiana, ALineAtAnotherSpeedIsNoRegisterLine) {
  ASSERT_TRUE(OtwarcieLacza(kPort, 19200));
  EXPECT_EQ(Run(0xC0, 3, 0, 0), Wynik::TimeoutOdbierania);
  EXPECT_EQ(device->GarbledBytes(), 2);
}

TEST_F(Wymiana, FirstAnswerByte) {
  struct Case {
    uint8_t first;
    uint8_t result;
  } cases[] = {{0x06, 0}, {0x01, 101}, {0x15, 24}, {0x65, 201}, {0xC8, 26}, {0x07, 23}, {0x00, 23}};
  for (const Case &c : cases) {
    if (c.first != 0x06) Fault(RegisterPhase::Answer, 0, RegisterFaultKind::Replace, {c.first});
    EXPECT_EQ(Run(0xC0, 3, 0, 0), c.result) << int(c.first);
    EXPECT_EQ(BuforOdpowiedzi[0], c.first == 0x06 ? '0' : c.first);
  }
  // The status commands answer with the status itself.
  RegisterData d = Kasa().Data();
  d.statuses[0x94] = 0x21;
  Kasa().SetData(d);
  EXPECT_EQ(Run(0x94, 1, 0, 0), 0);
  EXPECT_EQ(BuforOdpowiedzi[0], 0x21);
}

TEST_F(Wymiana, ReplyStatus) {
  struct Case {
    uint8_t status;
    uint8_t result;
  } cases[] = {{2, 102},   {5, 105},   {7, 107},   {18, 118},  {100, 200}, {112, 212}, {115, 215},
               {117, 217}, {120, 220}, {132, 232}, {1, 23},    {6, 23},    {19, 23},   {99, 23},
               {113, 23},  {114, 23},  {116, 23},  {118, 23},  {119, 23},  {133, 23},  {0x15, 23}};
  for (const Case &c : cases) {
    Fault(RegisterPhase::Reply, 0, RegisterFaultKind::Replace, {c.status});
    EXPECT_EQ(Run(0xAC, 1, 2, 36, {3, 0}), c.result) << int(c.status);
    EXPECT_EQ(BuforOdpowiedzi[0], c.status);
  }
}

TEST_F(Wymiana, Status122KeepsReadingTwoBytes) {
  Fault(RegisterPhase::Reply, 0, RegisterFaultKind::Replace, {122, 0x31, 0x32});
  EXPECT_EQ(Run(0xAC, 1, 2, 36, {3, 0}), Wynik::StatusDodatkowy);
  EXPECT_EQ(Answer(3), (Bytes{0x31, 0x32, 0xEE}));
  // The two bytes were taken: the next exchange starts clean.
  EXPECT_EQ(Run(0xC0, 3, 0, 0), 0);
}

TEST_F(Wymiana, CommandsWhoseFirstReplyByteIsNoStatus) {
  for (uint8_t command : {0x72, 0x31, 0x11, 0xF9}) {
    Kasa().SetCanned(command, {{0x06}, 2, {5, 0x44}});
    EXPECT_EQ(Run(command, 1, 2, 2), 0) << int(command);
    EXPECT_EQ(BuforOdpowiedzi[0], 0x44);
  }
  for (uint8_t command : {0x9A, 0xFC, 0x4D}) {
    Kasa().SetCanned(command, {{}, 0, {command, 0x44}});
    RodzajOdpowiedzi = 0;
    EXPECT_EQ(Run(command, 0, 0, 2), 0) << int(command);
    EXPECT_EQ(RodzajOdpowiedzi, command);
  }
  // 0xA0: ACK counts as status 0 on registers below type 0x74, and is a wrong status
  // on the others.
  Kasa().SetCanned(0xA0, {{}, 0, {0x06, 0x44}});
  TypUrzadzenia = 0x73;
  EXPECT_EQ(Run(0xA0, 0, 0, 2), 0);
  TypUrzadzenia = 0x74;
  EXPECT_EQ(Run(0xA0, 0, 0, 2), Wynik::NiepoprawnaOdpowiedz);
  Kasa().SetCanned(0xA0, {{}, 0, {0x03}});
  TypUrzadzenia = 0x16;
  EXPECT_EQ(Run(0xA0, 0, 0, 2), 103);
}

TEST_F(Wymiana, KindsOfE5SetTheReplyLength) {
  struct Case {
    uint8_t kind;
    uint8_t type;
    unsigned length;  // reply bytes, the kind included
  } cases[] = {{0xFA, 0x16, 43}, {0xFA, 0x18, 39}, {0xFA, 0x1B, 39}, {0xFB, 0x16, 18},
               {0xFC, 0x16, 9},  {0xFD, 0x16, 1},  {0xFE, 0x16, 1}};
  for (const Case &c : cases) {
    Bytes reply{c.kind};
    for (unsigned i = 1; i < c.length; ++i) reply.push_back(static_cast<uint8_t>(i));
    reply.push_back(0x77);  // one more than the exchange may read
    Kasa().SetCanned(0xE5, {{}, 0, reply});
    TypUrzadzenia = c.type;
    std::memset(BuforOdpowiedzi, 0xEE, sizeof BuforOdpowiedzi);
    EXPECT_EQ(Run(0xE5, 0, 0, 50), 0) << int(c.kind);
    EXPECT_EQ(RodzajOdpowiedzi, c.kind);
    if (c.length > 1) {
      EXPECT_EQ(BuforOdpowiedzi[c.length - 2], c.length - 1) << int(c.kind);
    }
    EXPECT_EQ(BuforOdpowiedzi[std::max(c.length - 1, 1u)], 0xEE) << int(c.kind);
    Flush();
  }
  Kasa().SetCanned(0xE5, {{}, 0, {0xF9}});
  EXPECT_EQ(Run(0xE5, 0, 0, 50), Wynik::NiepoprawnaOdpowiedz);
}

TEST_F(Wymiana, FFAtTheHeadOfARecordEndsTheAnswer) {
  struct Case {
    uint8_t command;
    uint8_t answer, data, reply;
    uint8_t dataByte;
    uint8_t type;
    unsigned ffAt;  // answer (or reply) byte that carries 0xFF
    bool ends;
  } cases[] = {
      {0x47, 40, 0, 0, 0, 0x16, 2, true},    {0x47, 40, 0, 0, 0, 0x16, 15, true},
      {0x48, 40, 0, 0, 0, 0x16, 28, true},   {0x47, 40, 0, 0, 0, 0x16, 3, false},
      {0x47, 40, 0, 0, 0, 0x16, 14, false},  {0x0A, 110, 0, 0, 0, 0x16, 29, true},
      {0x0B, 110, 0, 0, 0, 0x16, 29, true},  {0x0A, 109, 0, 0, 0, 0x16, 29, false},
      {0xA1, 0, 1, 80, 0x00, 0x16, 19, true}, {0xA1, 0, 1, 80, 0x81, 0x16, 23, true},
      {0xA1, 0, 1, 80, 0x02, 0x16, 32, true}, {0xA1, 0, 1, 80, 0x02, 0x75, 32, false},
      {0xA1, 0, 1, 80, 0x82, 0x76, 35, true}, {0xA1, 0, 1, 80, 0x03, 0x16, 40, true},
      {0xA1, 0, 1, 80, 0x90, 0x16, 14, true}, {0xA1, 0, 1, 80, 0x04, 0x16, 19, false},
      {0xE7, 20, 0, 0, 0, 0x16, 6, true},    {0xEA, 20, 0, 0, 0, 0x16, 10, true},
  };
  for (const Case &c : cases) {
    unsigned length = c.answer != 0 ? c.answer : c.reply;
    Bytes phase(length, 0x11);
    phase[0] = c.answer != 0 ? 0x06 : 0x00;
    phase[c.ffAt - 1] = 0xFF;
    CannedCommand canned{{}, c.data, {}};
    (c.answer != 0 ? canned.answer : canned.reply) = phase;
    Kasa().SetCanned(c.command, canned);
    TypUrzadzenia = c.type;
    std::memset(BuforOdpowiedzi, 0xEE, sizeof BuforOdpowiedzi);
    EXPECT_EQ(Run(c.command, c.answer, c.data, c.reply, {c.dataByte}), 0) << int(c.command) << " " << c.ffAt;
    EXPECT_EQ(BuforOdpowiedzi[c.ffAt - 2], 0xFF);
    // Ended: nothing after the 0xFF was read.
    EXPECT_EQ(BuforOdpowiedzi[c.ffAt - 1], c.ends ? 0xEE : 0x11) << int(c.command) << " " << c.ffAt;
    Flush();
  }
}

TEST_F(Wymiana, ReceiveTimeOutKeepsWhatArrived) {
  Fault(RegisterPhase::Reply, 10, RegisterFaultKind::Silence);
  EXPECT_EQ(Run(0xAC, 1, 2, 36, {3, 0}), Wynik::TimeoutOdbierania);
  EXPECT_EQ(std::string(BuforOdpowiedzi, BuforOdpowiedzi + 9), "SER      ");
  EXPECT_EQ(BuforOdpowiedzi[9], 0xEE);
}

// A byte that comes with a line error (a noisy line) makes the answer a damaged one,
// never data; the rest of it is not taken for the head of the next answer.
TEST_F(Wymiana, AByteWithALineErrorIsADamagedAnswer) {
  const struct {
    const char *name;
    RegisterPhase phase;
    int index;
    uint8_t command, answer, data, reply;
    Bytes dataBytes;
  } cases[] = {
      {"article record byte", RegisterPhase::Reply, 10, 0xAC, 1, 2, 36, {3, 0}},
      {"first answer byte", RegisterPhase::Answer, 0, 0xC0, 3, 0, 0, {}},
      {"reply status", RegisterPhase::Reply, 0, 0xAC, 1, 2, 36, {3, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fault(c.phase, c.index, RegisterFaultKind::Damaged);
    EXPECT_EQ(Run(c.command, c.answer, c.data, c.reply, c.dataBytes), Wynik::NiepoprawnaOdpowiedz);
    EXPECT_NE(std::string(PowodBledu()).find("line error (framing)"), std::string::npos) << PowodBledu();
    EXPECT_EQ(Run(c.command, c.answer, c.data, c.reply, c.dataBytes), 0);
  }
}

TEST_F(Wymiana, OnlyTheFirstExchangeOfARunIsRepeated) {
  PierwszaWymiana = true;
  uint32_t counted = LicznikWymian;
  Fault(RegisterPhase::Answer, 0, RegisterFaultKind::Silence);
  EXPECT_EQ(Run(0xC0, 3, 0, 0), 0);
  EXPECT_FALSE(PierwszaWymiana);
  EXPECT_EQ(FromHost(), (Bytes{0x1B, 0xC0, 0x1B, 0xC0}));
  EXPECT_EQ(LicznikWymian, counted + 2);  // both exchanges counted

  Kasa().ClearConversation();
  Fault(RegisterPhase::Answer, 0, RegisterFaultKind::Silence);
  EXPECT_EQ(Run(0xC0, 3, 0, 0), Wynik::TimeoutOdbierania);
  EXPECT_EQ(FromHost(), (Bytes{0x1B, 0xC0}));

  // A first exchange that fails otherwise is not repeated either.
  PierwszaWymiana = true;
  Kasa().ClearConversation();
  Fault(RegisterPhase::Answer, 0, RegisterFaultKind::Replace, {0x15});
  EXPECT_EQ(Run(0xC0, 3, 0, 0), Wynik::Nak);
  EXPECT_EQ(FromHost(), (Bytes{0x1B, 0xC0}));
}

TEST_F(Wymiana, SilentRegisterEndsWithinAboutASecondAndASlowOneIsNotCut) {
  line->SetPaced(true);
  device->SetAnswerDelay(std::chrono::milliseconds(600));
  EXPECT_EQ(Run(0xAC, 1, 2, 36, {3, 0}), 0);
  device->SetAnswerDelay(std::chrono::milliseconds(0));

  // The port again, traced, so that the silent exchange's time-outs can be counted.
  TraceCounter trace;
  ASSERT_TRUE(OtwarcieLacza(kPort, 9600));
  trace.Stop();
  line->SetSilent(true);
  Kasa().ClearConversation();
  auto start = Clock::now();
  EXPECT_EQ(Run(0xC0, 3, 0, 0), Wynik::TimeoutOdbierania);
  auto took = Clock::now() - start;
  ZamkniecieLacza();
  EXPECT_GE(took, std::chrono::milliseconds(950));
  // One answer time-out for the whole exchange, and the command sent once.
  EXPECT_EQ(trace.Count("timeout read"), 1);
  EXPECT_EQ(FromHost(), (Bytes{0x1B, 0xC0}));
}

// A port whose device goes away ends the exchange at once, with no time-out waited out
// and no repeat (the first exchange of a run is repeated after a time-out), and the
// reason says what happened: gone before the command, or in the middle of the answer
// to an article's read (as a dump goes from one article to the next).
TEST_F(Wymiana, VanishedPortEndsTheExchangeAtOnceAndSaysSo) {
  ZamkniecieLacza();
  TraceCounter trace;
  ASSERT_TRUE(OtwarcieLacza(kPort, 9600));
  trace.Stop();
  EXPECT_EQ(Run(0xAC, 1, 2, 36, {3, 0}), 0);
  Fault(RegisterPhase::Reply, 5, RegisterFaultKind::LineGone);
  PierwszaWymiana = true;
  Kasa().ClearConversation();
  const uint8_t result = Run(0xAC, 1, 2, 36, {3, 0});
  EXPECT_EQ(result, Wynik::TimeoutOdbierania);
  EXPECT_TRUE(LaczeUtracone());
  const std::string reason = PowodBledu();
  EXPECT_EQ(reason.rfind("command 0xAC on port ", 0), 0u) << reason;
  EXPECT_NE(
      reason.find(
          ": the port's device went away (unplugged, switched off, the network serial server's "
          "connection closed or reset, or the other side of a pseudo-terminal closed), after "),
      std::string::npos)
      << reason;
  EXPECT_EQ(FromHost(), (Bytes{0x1B, 0xAC, 3, 0})) << "sent once";

  // Gone for good: the next command fails at once too, at its first byte.
  EXPECT_EQ(Run(0xC0, 3, 0, 0), Wynik::TimeoutNadawania);
  EXPECT_NE(std::string(PowodBledu()).find("went away"), std::string::npos) << PowodBledu();
  ZamkniecieLacza();
  EXPECT_EQ(trace.Count("timeout"), 0) << "a time-out was waited out";
  EXPECT_EQ(trace.Count("gone"), 1);

  // Plugged in again, a new opening works as before and names no loss.
  line->SetVanished(false);
  ASSERT_TRUE(OtwarcieLacza(kPort, 9600));
  EXPECT_FALSE(LaczeUtracone());
  EXPECT_EQ(Run(0xAC, 1, 2, 36, {3, 0}), 0);
}

// The same through a tty: a pseudo-terminal whose other side closes while the driver
// waits for the answer (a bridge such as socat killed, a serial server's pty gone).
TEST_F(Wymiana, PseudoTerminalWhoseOtherSideClosesEndsTheExchangeAtOnce) {
  ZamkniecieLacza();
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  testcommon::PortMapEntry entry(8, ptsname(master));
  TraceCounter trace;
  ASSERT_TRUE(OtwarcieLacza(8, 9600));
  trace.Stop();
  // The other side takes the command, then goes away without an answer.
  std::thread peer([&] {
    Bytes got;
    while (got.size() < 2) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) break;
      uint8_t b[16];
      ssize_t n = read(master, b, sizeof b);
      if (n <= 0) break;
      got.insert(got.end(), b, b + n);
    }
    close(master);
  });
  PierwszaWymiana = true;
  const uint8_t result = Run(0xC0, 3, 0, 0);
  peer.join();
  EXPECT_EQ(result, Wynik::TimeoutOdbierania);
  EXPECT_TRUE(LaczeUtracone());
  EXPECT_NE(std::string(PowodBledu()).find("the port's device went away"), std::string::npos)
      << PowodBledu();
  ZamkniecieLacza();
  EXPECT_EQ(trace.Count("timeout"), 0) << "a time-out was waited out";
  EXPECT_EQ(trace.Count("gone"), 1);
}

TEST_F(Wymiana, SimulatedLineLocksWithinTheProcess) {
  EXPECT_EQ(PlikBlokadyLacza(), "");
  ASSERT_TRUE(BlokadaLacza());
  ASSERT_TRUE(BlokadaLacza());
  OdblokowanieLacza();
  OdblokowanieLacza();
  OdblokowanieLacza();  // one too many does no harm
  EXPECT_EQ(Run(0xC0, 3, 0, 0), 0);
}

// A pseudo-terminal stands for a tty: the tty layer's port, and a lock file that other
// processes see.
TEST(WymianaTty, RegisterOnATtyAndTheLineLockAcrossProcesses) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  testcommon::PortMapEntry com14(14, ptsname(master));
  ASSERT_TRUE(OtwarcieLacza(14, 9600));
  PierwszaWymiana = false;
  std::string path = PlikBlokadyLacza();
  ASSERT_FALSE(path.empty());
  // A separate opening of the file locks like another process would.
  int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);

  // The register at the far end: it takes escape and command, and answers.
  Bytes heard;
  std::thread kasa([&] {
    while (heard.size() < 2) {
      uint8_t b[2];
      ssize_t n = read(master, b, sizeof b);
      if (n <= 0) return;
      heard.insert(heard.end(), b, b + n);
    }
    const uint8_t answer[] = {0x06, '0', '7'};
    EXPECT_EQ(write(master, answer, sizeof answer), 3);
  });
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flock(other, LOCK_UN);
  });
  auto start = Clock::now();
  KodWyniku = 0;
  WykonanieRozkazu(0xC0, 3, 0, 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  release.join();
  kasa.join();
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(heard, (Bytes{0x1B, 0xC0}));
  EXPECT_EQ(std::string(BuforOdpowiedzi, BuforOdpowiedzi + 2), "07");

  // Nested locks free the line only at the outermost.
  ASSERT_TRUE(BlokadaLacza());
  ASSERT_TRUE(BlokadaLacza());
  OdblokowanieLacza();
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  OdblokowanieLacza();
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  ZamkniecieLacza();
  unlink(path.c_str());
  close(master);
}

// A driver process of its own (lacze_proces) on COM1, the line `tty`: its standard
// input and output.
struct Kierowca {
  testcommon::Child dziecko;

  bool Start(const std::string &tty, const std::vector<std::string> &argumenty) {
    std::vector<std::string> argv{testcommon::BuiltFile("lacze_proces")};
    argv.insert(argv.end(), argumenty.begin(), argumenty.end());
    testcommon::ChildOptions opcje;
    opcje.env = {{"MORVIDT_COM1", tty}};
    opcje.input = testcommon::ChildOptions::Input::Pipe;
    return dziecko.Start(argv, opcje);
  }
  // The next line of its output, without the LF; empty when it ended first (or said
  // nothing for a minute).
  std::string Linia() { return dziecko.ReadLine(std::chrono::minutes(1)); }
  bool Dalej() { return dziecko.Write("x"); }
  // Its wait status, once it ended (within `limit`, or killed).
  int Status(std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    return dziecko.WaitStatus(limit);
  }
  // Its exit status, or -1 when it did not end normally.
  int Koniec() { return testcommon::ExitCode(Status()); }
};

// A pseudo-terminal for the register's line. A slave end that nobody holds reads as
// hung up on the master's side; the test's own opening keeps it up between the
// drivers' openings.
struct LiniaPty {
  int master = -1, podtrzymanie = -1;
  std::string tty;

  LiniaPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    tty = ptsname(master);
    podtrzymanie = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~LiniaPty() {
    if (podtrzymanie >= 0) close(podtrzymanie);
    if (master >= 0) close(master);
  }
  bool Gotowa() const { return podtrzymanie >= 0; }
};

// Two driver processes on one line, the test answering as the register: both open the
// port, which only one can hold at a time, and take turns exchange by exchange; no
// exchange's bytes are split by the other's. `tryb` as lacze_proces takes it.
void DwaProcesyNaJednejLinii(const LiniaPty &linia, const char *tryb) {
  const int master = linia.master;
  constexpr int Wymian = 15;
  Kierowca kierowcy[2];
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(kierowcy[k].Start(linia.tty, {std::string(1, k == 0 ? 'A' : 'B'), std::to_string(Wymian), tryb}));
  for (auto &k : kierowcy) EXPECT_EQ(k.Linia(), "ready");
  for (auto &k : kierowcy) EXPECT_TRUE(k.Dalej());

  // The register: three bytes ID N ID make an exchange, answered ID N.
  Bytes bajty;
  int wymiany = 0, podzielone = 0, zmiany = 0;
  uint8_t poprzedni = 0;
  auto koniec = Clock::now() + std::chrono::seconds(60);
  int statusy[2] = {-1, -1};
  bool zebrane[2] = {false, false};
  auto Zakonczony = [&](int k) {
    if (!zebrane[k] && kierowcy[k].dziecko.Ended()) {
      zebrane[k] = true;
      statusy[k] = kierowcy[k].dziecko.Status();
    }
    return zebrane[k];
  };
  while (wymiany + podzielone < 2 * Wymian && Clock::now() < koniec) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      if (Zakonczony(0) && Zakonczony(1)) break;  // one gave up: nothing more will come
      continue;
    }
    uint8_t b[16];
    ssize_t n = read(master, b, sizeof b);
    if (n <= 0) continue;
    bajty.insert(bajty.end(), b, b + n);
    while (bajty.size() >= 3) {
      if (bajty[0] != bajty[2] || (bajty[0] != 'A' && bajty[0] != 'B')) ++podzielone;
      ++wymiany;
      if (poprzedni != 0 && bajty[0] != poprzedni) ++zmiany;
      poprzedni = bajty[0];
      const uint8_t odpowiedz[] = {bajty[0], bajty[1]};
      EXPECT_EQ(write(master, odpowiedz, 2), 2);
      bajty.erase(bajty.begin(), bajty.begin() + 3);
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (!zebrane[k]) statusy[k] = kierowcy[k].Status();  // killed if it hangs
    EXPECT_TRUE(WIFEXITED(statusy[k]));
    EXPECT_EQ(WEXITSTATUS(statusy[k]), 0);  // 62: the port would not open
  }
  EXPECT_EQ(wymiany, 2 * Wymian);
  EXPECT_EQ(podzielone, 0);
  EXPECT_TRUE(bajty.empty());
  // Turns taken while both run, not one driver's whole run after the other's.
  EXPECT_GE(zmiany, 2);
}

// The lock file of the line COM1 names, as one user alone finds it: it is gone again
// once that user closed the line.
std::string PlikBlokadyJedynegoUzytkownika(const LiniaPty &linia) {
  std::string plik;
  {
    testcommon::PortMapEntry com1(1, linia.tty);
    EXPECT_TRUE(OtwarcieLacza(1, 9600));
    plik = PlikBlokadyLacza();
    EXPECT_FALSE(plik.empty());
    ZamkniecieLacza();
  }
  struct stat st {};
  EXPECT_NE(lstat(plik.c_str(), &st), 0) << plik << " outlived its only user";
  return plik;
}

bool PlikIstnieje(const std::string &plik) {
  struct stat st {};
  return lstat(plik.c_str(), &st) == 0;
}

// True once another open file holds a shared mark on `bajt` of the lock file (a driver
// waits for the line), checked through an opening of the test's own; false after
// `limit` without one.
bool CzekaKtos(const std::string &plik, off_t bajt, std::chrono::seconds limit) {
  int fd = open(plik.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto koniec = Clock::now() + limit;
  bool jest = false;
  while (!jest && Clock::now() < koniec) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = bajt;
    l.l_len = 1;
    jest = fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
    if (!jest) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(fd);
  return jest;
}

TEST(WymianaTty, TwoDriverProcessesShareOneLine) {
  LiniaPty linia;
  ASSERT_TRUE(linia.Gotowa());
  DwaProcesyNaJednejLinii(linia, "");

  // A port that another program holds is no driver's to give up: not waited for.
  ASSERT_EQ(flock(linia.podtrzymanie, LOCK_EX | LOCK_NB), 0);
  testcommon::PortMapEntry com1(1, linia.tty);
  auto start = Clock::now();
  EXPECT_FALSE(OtwarcieLacza(1, 9600));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// Drivers that open and close the line around every exchange: each closing may be the
// last user's, which removes the lock file while the other driver opens it. The
// exchanges stay whole and in turn all the same, and the file is gone at the end.
TEST(WymianaTty, ALockFileRemovedAndMadeAgainKeepsTheLineExclusive) {
  LiniaPty linia;
  ASSERT_TRUE(linia.Gotowa());
  std::string plik = PlikBlokadyJedynegoUzytkownika(linia);
  DwaProcesyNaJednejLinii(linia, "zamykanie");
  EXPECT_FALSE(PlikIstnieje(plik)) << plik << " outlived the line's last user";
}

// One driver holds the line while a second waits to open it: the first closing leaves
// the file (the same file) to the second, whose closing removes it.
TEST(WymianaTty, TheLastUserOfALineRemovesItsLockFile) {
  LiniaPty linia;
  ASSERT_TRUE(linia.Gotowa());
  std::string plik = PlikBlokadyJedynegoUzytkownika(linia);
  Kierowca a, b;
  ASSERT_TRUE(a.Start(linia.tty, {"A", "0", "trzymanie"}));
  ASSERT_TRUE(b.Start(linia.tty, {"B", "0", "trzymanie"}));
  ASSERT_EQ(a.Linia(), "ready");
  ASSERT_EQ(b.Linia(), "ready");
  ASSERT_TRUE(a.Dalej());
  ASSERT_EQ(a.Linia(), plik);  // open, holding the port
  struct stat przed {};
  ASSERT_EQ(lstat(plik.c_str(), &przed), 0);

  ASSERT_TRUE(b.Dalej());
  // The waiter's mark (byte 0) comes after its user's mark: from then on it is a user.
  ASSERT_TRUE(CzekaKtos(plik, 0, std::chrono::seconds(60)));
  ASSERT_TRUE(a.Dalej());
  EXPECT_EQ(a.Koniec(), 0);
  struct stat po {};
  ASSERT_EQ(lstat(plik.c_str(), &po), 0) << "removed under a waiting user";
  EXPECT_EQ(po.st_ino, przed.st_ino);
  EXPECT_EQ(b.Linia(), plik);  // B has the port now
  ASSERT_TRUE(b.Dalej());
  EXPECT_EQ(b.Koniec(), 0);
  EXPECT_FALSE(PlikIstnieje(plik)) << plik << " outlived the line's last user";
}

TEST(WymianaPlikKasy, RegisterFromTheExampleFileThroughThePortMap) {
  testcommon::PortMapEntry com10(10, "sim:register:" + testcommon::SourcePath("examples/kasa.txt"));
  ASSERT_TRUE(OtwarcieLacza(10, 9600));
  PierwszaWymiana = false;
  KodWyniku = 0;
  WykonanieRozkazu(0xC0, 3, 0, 0);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(std::string(BuforOdpowiedzi, BuforOdpowiedzi + 2), "07");
  ZamkniecieLacza();

  testcommon::PortMapEntry com11(11, "sim:register:/nonexistent/kasa.txt");
  EXPECT_FALSE(OtwarcieLacza(11, 9600));
  EXPECT_FALSE(LaczeOtwarte());
}

}  // namespace
