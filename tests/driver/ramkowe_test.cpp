// The framed link end to end: the register command exchange in framed mode, over the
// register link's byte layer and the platform's port, to the simulated multiplexer
// behind the port map with the example register on channel 3, paced at 19200 bit/s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/laczekasy.h"
#include "driver/ramkowe.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "platform/ports/simdevice.h"
#include "sim/muxdevice.h"
#include "sim/muxfile.h"
#include "tests/common/env.h"
#include "tests/common/paths.h"
#include "tests/common/simport.h"
#include "tests/common/trace_counter.h"

using namespace sim;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using testcommon::TraceCounter;

namespace {

constexpr unsigned kPort = 11;
const std::string kExample = testcommon::SourcePath("examples/mux.txt");

void UstawieniaLacza() {
  ZerowanieStanuRamkowego();
  TrybRamkowy = true;
  KanalMultipleksera = 3;
  PredkoscZadana = 9600;
  LimitPowtorzen = 2;
  std::memcpy(HasloMultipleksera, "00000000", 9);
  PierwszaWymiana = false;
  TypUrzadzenia = 0;
  KodWyniku = 0;
}

class Ramkowe : public ::testing::Test {
 protected:
  void SetUp() override {
    MuxData data;
    std::string error;
    ASSERT_TRUE(LoadMuxFile(kExample, data, error)) << error;
    device = std::make_shared<MuxDevice>(data);
    port = std::make_unique<testcommon::SimPort>(kPort, "mux-ramkowe", device, true);
    ASSERT_TRUE(OtwarcieLacza(kPort, 19200));
    UstawieniaLacza();
  }
  void TearDown() override {
    ZamkniecieLacza();
    port.reset();
  }

  uint8_t Run(uint8_t rozkaz, uint8_t odpowiedz, uint8_t dane, uint8_t replika) {
    KodWyniku = 0;
    WykonanieRozkazu(rozkaz, odpowiedz, dane, replika);
    return KodWyniku;
  }
  std::string Ramki() {
    std::string s;
    for (const MuxFrame &f : device->Mux().Frames()) {
      if (f.fromHost) s += f.command != 0 ? 'C' : static_cast<char>('0' + f.code);
    }
    return s;
  }

  std::shared_ptr<MuxDevice> device;
  std::unique_ptr<testcommon::SimPort> port;
};

}  // namespace

TEST_F(Ramkowe, IdentificationThroughChannel3) {
  ASSERT_EQ(Run(0xFE, 4, 0, 0), 0);
  EXPECT_EQ(BuforOdpowiedzi[0], 0x16);  // type
  EXPECT_EQ(BuforOdpowiedzi[1], 3);     // version
  EXPECT_EQ(BuforOdpowiedzi[2], 'B');   // letter

  ASSERT_EQ(Run(0x71, 12, 0, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(BuforOdpowiedzi), 11), "ZUM04511873");

  // The frames carried channel 3 and the counts; the register got the commands.
  std::vector<MuxFrame> f = device->Mux().Frames();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_TRUE(f[0].sound && f[1].sound && f[2].sound && f[3].sound);
  EXPECT_EQ(f[0].flags, 0x22);
  EXPECT_EQ(f[2].command, 0x71);
  EXPECT_EQ(f[2].answerCount, 12);
  ASSERT_NE(device->Register(3), nullptr);
  std::vector<RegisterCommand> c = device->Register(3)->Commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].command, 0xFE);
  EXPECT_EQ(c[1].command, 0x71);
}

TEST_F(Ramkowe, ArticleWithItsRecordAndRecovery) {
  // 0xAC article 1 in an answer sent in two parts, the first of them damaged once:
  // repeated (6), then completed (8).
  device->Mux().Inject({MuxFaultKind::TwoParts, 1, 0, 10});
  device->Mux().Inject({MuxFaultKind::DamagedCrc, 1});
  BuforRozkazu[0] = 1;
  BuforRozkazu[1] = 0;
  ASSERT_EQ(Run(0xAC, 1, 2, 36), 0);
  EXPECT_EQ(Ramki(), "C68");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(BuforOdpowiedzi), 17), "CHLEB ZWYK\xA3Y 500G");
}

TEST_F(Ramkowe, SilentMultiplexerEndsAtOnceWith33) {
  // The port again, traced, so that its time-outs can be counted.
  TraceCounter trace;
  ASSERT_TRUE(OtwarcieLacza(kPort, 19200));
  trace.Stop();
  UstawieniaLacza();
  device->Mux().Inject({MuxFaultKind::Silence, -1});
  Clock::time_point t0 = Clock::now();
  EXPECT_EQ(Run(0xFE, 4, 0, 0), Wynik::BrakRamki);
  EXPECT_EQ(Ramki(), "C");  // nothing arrived: no control frame 6
  ZamkniecieLacza();
  // One answer time-out and one wait for quiet before the line is handed on, not one
  // per allowed repeat.
  EXPECT_EQ(trace.Count("timeout read"), 2);
  // Guards only against a hang: the answer time-out and the quiet are about a second
  // each; what the exchange did is counted above.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(60));
}

TEST_F(Ramkowe, CutFrameIsAskedForAgain) {
  device->Mux().Inject({MuxFaultKind::Truncated, 1, 0, 12});
  ASSERT_EQ(Run(0xFE, 4, 0, 0), 0);
  EXPECT_EQ(Ramki(), "C6");
  EXPECT_EQ(BuforOdpowiedzi[0], 0x16);
}

TEST(RamkowePortMap, ExampleFileBehindSimMux) {
  testcommon::PortMapEntry plik(kPort + 1, "sim:mux:" + kExample);
  ASSERT_TRUE(OtwarcieLacza(kPort + 1, 19200));
  UstawieniaLacza();
  char tekst[13];
  OdczytanieTekstuMultipleksera(tekst);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_STREQ(tekst, "MORVIDT MUX8");
  KodWyniku = 0;
  WykonanieRozkazu(0xC0, 3, 0, 0);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(BuforOdpowiedzi[0], '0');
  EXPECT_EQ(BuforOdpowiedzi[1], '7');
  // A channel without a register: the multiplexer's status 6, the receive time-out.
  KanalMultipleksera = 5;
  KodWyniku = 0;
  WykonanieRozkazu(0xFE, 4, 0, 0);
  EXPECT_EQ(KodWyniku, Wynik::TimeoutOdbierania);
  ZamkniecieLacza();

  // A missing or malformed file refuses the port.
  testcommon::PortMapEntry brak(kPort + 2, "sim:mux:/nonexistent/mux.txt");
  EXPECT_FALSE(OtwarcieLacza(kPort + 2, 19200));
}

namespace {

void Mysli(CashRegister &kasa, int odpowiedzMs, int replikaMs) {
  RegisterData d = kasa.Data();
  d.thinkAnswer = std::chrono::milliseconds(odpowiedzMs);
  d.thinkReply = std::chrono::milliseconds(replikaMs);
  kasa.SetData(d);
}

}  // namespace

TEST_F(Ramkowe, RegisterThatWorksDirectlyWorksThroughTheMultiplexer) {
  // 0.6 s before the ACK and 0.6 s before the reply: within the direct link's second
  // per phase, so within the framed wait too, at once and without a repeat.
  Mysli(*device->Register(3), 600, 600);
  LimitPowtorzen = 0;
  BuforRozkazu[0] = 1;
  BuforRozkazu[1] = 0;
  EXPECT_EQ(Run(0xE6, 1, 2, 2), 0);
  EXPECT_EQ(Ramki(), "C");
  EXPECT_EQ(BuforOdpowiedzi[0], 0);
}

TEST_F(Ramkowe, StrayBytesDoNotCutTheWaitForTheAnswer) {
  // Noise comes at once, the answer after the register thought for 0.6 s.
  Mysli(*device->Register(3), 600, 0);
  LimitPowtorzen = 0;
  for (const Bytes &szum : {Bytes{0x00}, Bytes{'Z'}, Bytes{0xFF, 'Z', 'U'}}) {
    device->Mux().ClearFrames();
    device->Mux().Inject({MuxFaultKind::Stray, 1, 0, 0, szum});
    EXPECT_EQ(Run(0xFE, 4, 0, 0), 0);
    EXPECT_EQ(Ramki(), "C");
    EXPECT_EQ(BuforOdpowiedzi[0], 0x16);
  }
}

TEST_F(Ramkowe, LateAnswerIsNotTakenByTheNextExchange) {
  // The register thinks 0.6 s; its answer to 0xFE comes 0.7 s later still, after the
  // link gave up (33). The next command's answer takes 0.6 s too, so the late frame,
  // CRC-valid, would arrive first and pass for it.
  Mysli(*device->Register(3), 600, 0);
  LimitPowtorzen = 0;
  device->Mux().Inject({MuxFaultKind::Late, 1, 0, 0, {}, std::chrono::milliseconds(700)});
  Clock::time_point t0 = Clock::now();
  EXPECT_EQ(Run(0xFE, 4, 0, 0), Wynik::BrakRamki);
  // The cost: the wait for the answer, then quiet for as long again (about 2.3 s here,
  // with the late frame dropped on the way); the bound guards only against a hang.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(60));
  ASSERT_EQ(Run(0xC0, 3, 0, 0), 0);
  EXPECT_EQ(BuforOdpowiedzi[0], '0');
  EXPECT_EQ(BuforOdpowiedzi[1], '7');
  EXPECT_EQ(Ramki(), "CC");
}

TEST_F(Ramkowe, NoStatusMarkOfEveryCommandThatHasIt) {
  // The multiplexer refuses a frame whose mark does not fit the command (status 2,
  // result 36), so each of these exchanges succeeds only with the right mark.
  struct Przypadek {
    uint8_t rozkaz;
    uint8_t typ;
    CannedCommand odpowiedz;
    uint8_t a, d, r;
    bool znak;
  } przypadki[] = {
      {0xE5, 0x16, {{0x06}, 0, {0xFD, 0x00}}, 1, 0, 2, true},
      {0x9A, 0x16, {{0x06}, 0, {0x07, 0x01}}, 1, 0, 2, true},
      {0x72, 0x16, {{0x06}, 0, {0x07, 0x01}}, 1, 0, 2, true},
      {0x31, 0x16, {{0x06}, 0, {0x07, 0x01}}, 1, 0, 2, true},
      {0x11, 0x16, {{0x06}, 0, {0x07, 0x01}}, 1, 0, 2, true},
      {0xFC, 0x16, {{0x06}, 0, {0x07, 0x01}}, 1, 0, 2, true},
      {0xF9, 0x16, {{0x06}, 2, {0x05}}, 1, 2, 1, true},
      {0xA0, 0x16, {{0x06}, 0, {0x06}}, 1, 0, 1, true},
      {0xA0, 0x75, {{0x06}, 0, {0x00}}, 1, 0, 1, false},
      {0x9F, 0x16, {{0x06}, 2, {0x00}}, 1, 2, 1, false},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(p.rozkaz) << " type 0x" << int(p.typ));
    RegisterData d = device->Register(3)->Data();
    d.type = p.typ;
    d.canned[p.rozkaz] = p.odpowiedz;
    device->SetRegister(3, d);
    device->Mux().ClearFrames();
    TypUrzadzenia = p.typ;
    BuforRozkazu[0] = 0x21;
    BuforRozkazu[1] = 0xDE;
    EXPECT_EQ(Run(p.rozkaz, p.a, p.d, p.r), 0);
    std::vector<MuxFrame> f = device->Mux().Frames();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ((f[0].flags & FlagaBrakStatusu) != 0, p.znak);
  }
}

TEST_F(Ramkowe, Status122EndsTheFramedExchangeWith222) {
  device->Register(3)->SetCanned(0x9F, {{0x06}, 2, {122, 0x31, 0x32}});
  BuforRozkazu[0] = 1;
  BuforRozkazu[1] = 0;
  EXPECT_EQ(Run(0x9F, 1, 2, 1), Wynik::StatusDodatkowy);
  EXPECT_EQ(BuforOdpowiedzi[0], 122);
  EXPECT_EQ(Ramki(), "C");
}
