// The framed link against the simulated multiplexer, byte for byte and without a port:
// this program stands in for the byte layer (every byte sent goes straight to the
// multiplexer, every byte it answers waits to be received) and for the framework's
// state, so the link's frames, recovery and results show exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "driver/laczekasy.h"
#include "driver/ramkowe.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "sim/cashregister.h"
#include "sim/multiplexer.h"

uint8_t KodWyniku = 0;
uint8_t BuforRozkazu[256];
uint8_t BuforOdpowiedzi[256];
bool PrzekroczenieCzasu = false;
uint32_t BladLinii = 0;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace sim;

Multiplexer *mux = nullptr;
std::deque<uint8_t> naLinii;  // bytes on their way to the link
int blokady = 0;
int wyslane = 0;
int odebraneBajty = 0;
int bajtZBledem = -1;  // the received byte (from 0) that comes with a framing error

}  // namespace

bool BlokadaLacza() {
  ++blokady;
  return true;
}
bool LaczeOtwarte() { return true; }
void OdblokowanieLacza() { --blokady; }
void WyslanieBajtuLacza(uint8_t bajt) {
  PrzekroczenieCzasu = false;
  ++wyslane;
  for (uint8_t b : mux->HostByte(bajt, false)) naLinii.push_back(b);
}
void WyslanieBajtowLacza(const uint8_t *bajty, size_t ile) {
  for (size_t i = 0; i < ile; ++i) WyslanieBajtuLacza(bajty[i]);
}
void CzyszczenieWejsciaLacza() { naLinii.clear(); }
uint8_t OdebranieBajtuLacza() {
  PrzekroczenieCzasu = naLinii.empty();
  if (PrzekroczenieCzasu) return 0;
  uint8_t b = naLinii.front();
  naLinii.pop_front();
  BladLinii = odebraneBajty++ == bajtZBledem ? 0x0008 : 0;  // CE_FRAME
  return b;
}
uint8_t OdebranieBajtuLaczaWCzasie(uint32_t) { return OdebranieBajtuLacza(); }
bool LaczeUtracone() { return false; }  // a line of bytes in memory never goes away

namespace {

// The example register of examples/kasa.txt, on channel 3.
RegisterData Kasa() {
  RegisterData d;
  d.type = 0x16;
  d.version = 3;
  d.letter = 'B';
  d.identifier = "ZUM04511873";
  d.capacity = 10;
  Article a;
  a.name = "CHLEB";
  a.amount = 349;
  a.code = 100012;
  d.articles[1] = a;
  return d;
}

class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    mux = &multiplexer;
    naLinii.clear();
    blokady = wyslane = 0;
    odebraneBajty = 0;
    bajtZBledem = -1;
    ZerowanieStanuRamkowego();
    TrybRamkowy = true;
    KanalMultipleksera = 3;
    PredkoscZadana = 9600;
    std::memcpy(HasloMultipleksera, "00000000", 9);
    SlowoLacza = 0x1234;
    KodWyniku = 0;
    multiplexer.SetRegister(3, [this](uint8_t b) { return kasa.HostByte(b); });
  }
  void TearDown() override {
    EXPECT_EQ(blokady, 0) << "every lock released";
    mux = nullptr;
  }

  // The whole answer as the link hands it to the exchange.
  Bytes Odpowiedz() {
    EXPECT_EQ(KodWyniku, Wynik::Sukces);
    TOdpowiedz o = OdebranaOdpowiedz();
    return Bytes(o.bajty, o.bajty + o.dlugosc);
  }
  // The host's frames in order: 'C' for a command frame, the code for a control frame.
  std::string Ramki() {
    std::string s;
    for (const MuxFrame &f : multiplexer.Frames()) {
      if (f.fromHost) s += f.command != 0 ? 'C' : static_cast<char>('0' + f.code);
    }
    return s;
  }
  void FE() { WymianaRamkowa(0xFE, 4, 0, 0, 0, false); }

  Multiplexer multiplexer;
  CashRegister kasa{Kasa()};
};

const Bytes OdpowiedzFE = {0x06, 0x16, 0x03, 'B'};

}  // namespace

TEST_F(Link, CommandFrameCarriesTheExchange) {
  FE();
  ASSERT_EQ(KodWyniku, 0);
  EXPECT_EQ(Odpowiedz(), OdpowiedzFE);
  std::vector<MuxFrame> f = multiplexer.Frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE(f[0].sound);
  EXPECT_EQ(f[0].flags, 0x22);  // channel 3, command frame
  EXPECT_EQ(f[0].answerCount, 4);
  EXPECT_EQ(f[0].raw.size(), 5u + 11u);

  // 0x71: the identifier after ACK; 0xAC with its data after an acknowledged command,
  // at a written speed of 19200.
  multiplexer.ClearFrames();
  WymianaRamkowa(0x71, 12, 0, 0, 0, false);
  ASSERT_EQ(KodWyniku, 0);
  Bytes id = Odpowiedz();
  EXPECT_EQ(std::string(id.begin() + 1, id.end()), "ZUM04511873");
  PredkoscZadana = 19200;
  BuforRozkazu[0] = 1;
  BuforRozkazu[1] = 0;
  WymianaRamkowa(0xAC, 1, 2, 36, 0, false);
  ASSERT_EQ(KodWyniku, 0);
  Bytes plu = Odpowiedz();
  ASSERT_EQ(plu.size(), 1u + 36u);
  EXPECT_EQ(plu[0], 0x06);
  EXPECT_EQ(plu[1], 0x00);  // status
  EXPECT_EQ(std::string(plu.begin() + 2, plu.begin() + 7), "CHLEB");
  f = multiplexer.Frames();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[2].flags, 0x22 | 0x08 | 0x10);

  // A no-status mark that does not fit the command is refused, as a multiplexer must
  // know whether the register's first reply byte ends the reply.
  WymianaRamkowa(0xAC, 1, 2, 36, 0, true);
  EXPECT_EQ(KodWyniku, Wynik::StatusMultipleksera2);
  EXPECT_EQ(f[2].data, (Bytes{1, 0}));
}

TEST_F(Link, HeaderFoundAfterGarbage) {
  for (const Bytes &przed : {Bytes{0x00, 0xFF, 'A', 0x0D}, Bytes{'Z'}, Bytes{'Z', 'U', 'M', 'Z'}}) {
    multiplexer.Inject({MuxFaultKind::Garbage, 1, 0, 0, przed});
    FE();
    ASSERT_EQ(KodWyniku, 0);
    EXPECT_EQ(Odpowiedz(), OdpowiedzFE);
  }
}

TEST_F(Link, StatusTable) {
  struct Przypadek {
    uint8_t status;
    int razy;
    uint8_t limit;
    uint8_t wynik;
    const char *ramki;
  } przypadki[] = {
      {0x01, 1, 0, 35, "C"},    {0x01, 1, 1, 0, "CC"},     {0x01, -1, 2, 35, "CCC"},
      {0x11, 1, 0, 35, "C"},    {0x02, 1, 2, 36, "C"},     {0x03, 1, 2, 37, "C"},
      {0x04, 1, 2, 38, "C"},    {0x10, 1, 0, 0, "C3C"},    {0x10, -1, 0, 39, "C3C"},
      {0x18, -1, 0, 39, "C3C"}, {0x20, 1, 0, 0, "C4C"},    {0x20, -1, 0, 40, "C4C"},
      {0x40, 1, 0, 0, "C5C"},   {0x40, -1, 0, 41, "C5C"},  {0x05, 1, 2, 20, "C"},
      {0x06, 1, 2, 21, "C"},    {0x07, 1, 2, 42, "C"},     {0x09, 1, 2, 43, "C"},
      {0x0F, 1, 2, 43, "C"},    {0x80, 1, 2, 43, "C"},
      // several marks: tested in the order low bits 1 ... 4, bit 4, 5, 6, low bits 5 ...
      {0x30, -1, 0, 39, "C3C"}, {0x65, 1, 0, 0, "C4C"},    {0x16, 1, 0, 0, "C3C"},
      {0x72, 1, 0, 36, "C"},
      // status 8 without a second part: the multiplexer refuses control frame 8
      {0x08, 1, 2, 36, "C8"},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << int(p.status) << " times " << std::dec
                                    << p.razy << " limit " << int(p.limit));
    multiplexer.ClearFaults();
    multiplexer.ClearFrames();
    multiplexer.Inject({MuxFaultKind::Status, p.razy, p.status});
    LimitPowtorzen = p.limit;
    KodWyniku = 0;
    FE();
    EXPECT_EQ(KodWyniku, p.wynik);
    EXPECT_EQ(Ramki(), p.ramki);
    if (p.wynik == 0) {
      EXPECT_EQ(Odpowiedz(), OdpowiedzFE);
    }
  }
  EXPECT_EQ(multiplexer.Words(), std::vector<uint16_t>(5, 0x1234));
}

TEST_F(Link, PasswordSentOnceThenTheCommandAgain) {
  multiplexer.RequirePassword(true);
  FE();
  ASSERT_EQ(KodWyniku, 0);
  EXPECT_EQ(Ramki(), "C3C");
  EXPECT_EQ(multiplexer.Frames()[2].data, Bytes(8, '0'));
  EXPECT_EQ(Odpowiedz(), OdpowiedzFE);

  // A wrong password: the multiplexer wants it again, which ends the exchange.
  multiplexer.ClearFrames();
  multiplexer.RequirePassword(true);
  std::memcpy(HasloMultipleksera, "99999999", 9);
  FE();
  EXPECT_EQ(KodWyniku, Wynik::HasloWymagane);
  EXPECT_EQ(Ramki(), "C3");
}

TEST_F(Link, RecoveryFromDamagedAndMissingAnswers) {
  struct Przypadek {
    const char *nazwa;
    MuxFault blad;
    uint8_t limit;
    uint8_t wynik;
    const char *ramki;
  } przypadki[] = {
      {"bad CRC, no repeats", {MuxFaultKind::DamagedCrc, 1}, 0, 34, "C"},
      {"bad CRC once, repeated", {MuxFaultKind::DamagedCrc, 1}, 2, 0, "C6"},
      {"bad CRC always", {MuxFaultKind::DamagedCrc, -1}, 2, 34, "C66"},
      {"silence", {MuxFaultKind::Silence, 1}, 2, 33, "C"},
      {"half a frame, repeated", {MuxFaultKind::Truncated, 1, 0, 9}, 2, 0, "C6"},
      {"half frames always", {MuxFaultKind::Truncated, -1, 0, 9}, 1, 33, "C6"},
      {"answer lost whole", {MuxFaultKind::Truncated, 1, 0, 0}, 2, 33, "C"},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    multiplexer.ClearFaults();
    multiplexer.ClearFrames();
    naLinii.clear();
    multiplexer.Inject(p.blad);
    LimitPowtorzen = p.limit;
    KodWyniku = 0;
    FE();
    EXPECT_EQ(KodWyniku, p.wynik);
    EXPECT_EQ(Ramki(), p.ramki);
    if (p.wynik == 0) {
      EXPECT_EQ(Odpowiedz(), OdpowiedzFE);
    }
  }
  // Each command reached the register once (not the silenced one): repeats came from
  // the multiplexer's memory.
  EXPECT_EQ(kasa.Commands().size(), 6u);
}

// A byte that came with a line error spoils its frame as a wrong CRC does, whatever
// the CRC reads: the answer is asked for again.
TEST_F(Link, AByteWithALineErrorSpoilsTheFrame) {
  LimitPowtorzen = 2;
  bajtZBledem = 5;
  FE();
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(Ramki(), "C6");
  EXPECT_EQ(Odpowiedz(), OdpowiedzFE);
}

TEST_F(Link, TwoPartAnswersAreJoined) {
  for (uint8_t ostatni : {uint8_t{0}, uint8_t{8}}) {
    multiplexer.ClearFrames();
    multiplexer.Inject({MuxFaultKind::TwoParts, 1, ostatni, 2});
    FE();
    ASSERT_EQ(KodWyniku, 0);
    EXPECT_EQ(Ramki(), "C8");
    EXPECT_EQ(Odpowiedz(), OdpowiedzFE);
    EXPECT_FALSE(Kontynuacja);
  }
}

TEST_F(Link, LostSecondPartIsNotJoinedToTheNextAnswer) {
  // The first part comes; then the multiplexer falls silent, so control frame 8 gets
  // nothing and the exchange fails with the second part still awaited.
  multiplexer.Inject({MuxFaultKind::TwoParts, 1, 0, 2});
  WyslanieRamki(false, 0xFE, 4, 0, 0, 0, false, false);
  OdebranieRamki();
  ASSERT_EQ(KodWyniku, Wynik::PierwszaCzescOdpowiedzi);
  ASSERT_TRUE(Kontynuacja);
  multiplexer.Inject({MuxFaultKind::Silence, 1});
  KodWyniku = 0;
  WymianaSterujaca(SterowanieDrugaCzesc);
  EXPECT_EQ(KodWyniku, Wynik::BrakRamki);

  // The next command's answer stands alone.
  KodWyniku = 0;
  FE();
  ASSERT_EQ(KodWyniku, 0);
  EXPECT_EQ(Odpowiedz(), OdpowiedzFE);
}

TEST_F(Link, ControlOperations) {
  char tekst[13];
  OdczytanieTekstuMultipleksera(tekst);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_STREQ(tekst, "MORVIDT MUX8");
  multiplexer.SetText("MX 1");
  OdczytanieTekstuMultipleksera(tekst);
  EXPECT_STREQ(tekst, "MX 1");

  std::memcpy(NoweHaslo, "abcdefgh", 9);
  UstawienieHaslaMultipleksera();
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(multiplexer.Password(), "abcdefgh");
  EXPECT_STREQ(HasloMultipleksera, "abcdefgh");

  BajtSterujacy = 0xA5;
  WyslanieBajtuSterujacego();
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(multiplexer.ControlBytes(), Bytes{0xA5});

  // A new password not confirmed stays new.
  multiplexer.Inject({MuxFaultKind::DamagedCrc, -1});
  std::memcpy(NoweHaslo, "zzzzzzzz", 9);
  UstawienieHaslaMultipleksera();
  EXPECT_EQ(KodWyniku, Wynik::BladCrcRamki);
  EXPECT_STREQ(HasloMultipleksera, "abcdefgh");
}

TEST_F(Link, ControlExchangeBorrowsTheCommandBuffer) {
  for (int i = 0; i < 256; ++i) BuforRozkazu[i] = static_cast<uint8_t>(i);
  WymianaSterujaca(SterowanieHaslo);
  EXPECT_EQ(KodWyniku, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(BuforRozkazu[i], i);

  for (uint8_t kod : {uint8_t{0}, uint8_t{9}, uint8_t{255}}) {
    KodWyniku = 0;
    wyslane = 0;
    WymianaSterujaca(kod);
    EXPECT_EQ(KodWyniku, Wynik::StatusMultipleksera2);
    EXPECT_EQ(wyslane, 0);
  }
}

TEST_F(Link, FramesTooLongAreRefused) {
  // 210 data bytes make the longest command frame; 211 one too long.
  std::memset(BuforRozkazu, 0x33, sizeof BuforRozkazu);
  WymianaRamkowa(0x70, 0, 210, 0, 0, false);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(multiplexer.Frames().front().raw.size(), 256u);
  wyslane = 0;
  WymianaRamkowa(0x70, 0, 211, 0, 0, false);
  EXPECT_EQ(KodWyniku, Wynik::TimeoutNadawania);
  EXPECT_EQ(wyslane, 0);

  // An answer whose length field promises more than a frame holds.
  KodWyniku = 0;
  LimitPowtorzen = 0;
  WyslanieRamki(false, 0xFE, 4, 0, 0, 0, false, false);
  naLinii.assign({'Z', 'U', 'M', 'R', 'A', 0xC0, 0xFF});
  naLinii.insert(naLinii.end(), 300, 0x80);
  OdebranieRamki();
  EXPECT_EQ(KodWyniku, Wynik::BladCrcRamki);
}

TEST_F(Link, BabblingLineEndsTheFrame) {
  WyslanieRamki(false, 0xFE, 4, 0, 0, 0, false, false);
  naLinii.assign(5000, 'Z');
  OdebranieRamki();
  EXPECT_EQ(KodWyniku, Wynik::BrakRamki);
  EXPECT_TRUE(CosOdebrano);
}

TEST_F(Link, LeftoversOfAnEarlierAnswerAreDropped) {
  // An answer to 0x71 that came too late for its exchange waits in the input when
  // 0xFE goes out.
  WymianaRamkowa(0x71, 12, 0, 0, 0, false);
  ASSERT_EQ(KodWyniku, 0);
  Bytes spozniona = multiplexer.Frames().back().raw;
  naLinii.assign(spozniona.begin(), spozniona.end());
  FE();
  ASSERT_EQ(KodWyniku, 0);
  EXPECT_EQ(Odpowiedz(), OdpowiedzFE);
}

TEST_F(Link, RecoveryAnsweredWithStatus1IsNoAnswer) {
  // Each operation first succeeds, so that a stale answer sits in the received data;
  // then its answer comes damaged (or in two parts), and the recovery frame (6 or 8) is
  // answered with status 1: nothing good answered, the exchange ends with 35.
  struct Przypadek {
    const char *nazwa;
    MuxFault pierwszy;
    uint8_t kod;  // the recovery frame answered with status 1
    const char *ramki;
  } przypadki[] = {
      {"command, repeat refused", {MuxFaultKind::DamagedCrc, 1}, SterowaniePowtorzenie, "C6"},
      {"command, second part refused", {MuxFaultKind::TwoParts, 1, 0, 2}, SterowanieDrugaCzesc, "C8"},
      {"command, cut answer, repeat refused", {MuxFaultKind::Truncated, 1, 0, 9}, SterowaniePowtorzenie, "C6"},
  };
  LimitPowtorzen = 2;
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    KodWyniku = 0;
    WymianaRamkowa(0x71, 12, 0, 0, 0, false);
    ASSERT_EQ(KodWyniku, 0);
    multiplexer.ClearFrames();
    naLinii.clear();
    multiplexer.Inject(p.pierwszy);
    multiplexer.Inject({MuxFaultKind::ControlStatus, 1, 0x01, 0, {}, {}, p.kod});
    FE();
    EXPECT_EQ(KodWyniku, Wynik::StatusMultipleksera1);
    EXPECT_EQ(Ramki(), p.ramki);
  }

  // The multiplexer's text: the earlier text is not returned as the new one.
  char tekst[13];
  KodWyniku = 0;
  OdczytanieTekstuMultipleksera(tekst);
  ASSERT_EQ(KodWyniku, 0);
  multiplexer.Inject({MuxFaultKind::DamagedCrc, 1});
  multiplexer.Inject({MuxFaultKind::ControlStatus, 1, 0x01, 0, {}, {}, SterowaniePowtorzenie});
  OdczytanieTekstuMultipleksera(tekst);
  EXPECT_EQ(KodWyniku, Wynik::StatusMultipleksera1);
  EXPECT_STREQ(tekst, "");

  // A new password with no good answer is not adopted.
  KodWyniku = 0;
  std::memcpy(NoweHaslo, "qqqqqqqq", 9);
  multiplexer.Inject({MuxFaultKind::DamagedCrc, 1});
  multiplexer.Inject({MuxFaultKind::ControlStatus, 1, 0x01, 0, {}, {}, SterowaniePowtorzenie});
  UstawienieHaslaMultipleksera();
  EXPECT_EQ(KodWyniku, Wynik::StatusMultipleksera1);
  EXPECT_STREQ(HasloMultipleksera, "00000000");
}

TEST_F(Link, ControlExchangeStopsOnceItsAnswerIsRepeatedOrCompleted) {
  // The control byte's answer cut (33 with bytes, repeated by 6) or the text in two
  // parts (53, completed by 8): the control frame is not sent a second time.
  LimitPowtorzen = 2;
  multiplexer.Inject({MuxFaultKind::Truncated, 1, 0, 9});
  BajtSterujacy = 0x5A;
  WyslanieBajtuSterujacego();
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(Ramki(), "76");
  EXPECT_EQ(multiplexer.ControlBytes(), Bytes{0x5A});

  multiplexer.ClearFrames();
  multiplexer.Inject({MuxFaultKind::TwoParts, 1, 0, 5});
  char tekst[13];
  OdczytanieTekstuMultipleksera(tekst);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(Ramki(), "18");
  EXPECT_STREQ(tekst, "MORVIDT MUX8");
}
