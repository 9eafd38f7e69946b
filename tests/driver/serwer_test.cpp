// The server link inside one process, on a private session bus: the process receives
// its own posts, so the driver's reports are read back from its own queue, and a
// command posted by the process reaches its own poll. The suspend loop is fed from a
// second thread, which plays the server.
#include <stdio_ext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/laczekasy.h"
#include "driver/serwer.h"
#include "driver/start.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "platform/ports/simdevice.h"
#include "platform/win/winmessages.h"
#include "sim/registerdevice.h"
#include "sim/registerfile.h"
#include "support/plikiliniowe.h"
#include "tests/common/files.h"
#include "tests/common/simport.h"
#include "tests/common/tempdir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kNumer = 0xC0DE;
constexpr uint32_t kId = 4242;

struct Komunikat {
  uint32_t pierwszy;
  uint8_t kod;
  uint32_t wartosc;
};

// The next message of the link in the calling thread's queue, as it went over the bus.
bool Nastepny(Komunikat &k, std::chrono::milliseconds limit = 10s) {
  const auto koniec = std::chrono::steady_clock::now() + limit;
  win::MSG msg;
  while (std::chrono::steady_clock::now() < koniec) {
    if (win::PeekMessageA(&msg, nullptr, kNumer, kNumer, win::PM_REMOVE)) {
      const auto drugi = static_cast<uint32_t>(msg.lParam);
      k = {static_cast<uint32_t>(msg.wParam), static_cast<uint8_t>(drugi & 0xFF), drugi >> 8};
      return true;
    }
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Waits until the calling thread's queue holds a message of the link, and leaves it there.
bool Nadszedl() {
  const auto koniec = std::chrono::steady_clock::now() + 10s;
  win::MSG msg;
  while (std::chrono::steady_clock::now() < koniec) {
    if (win::PeekMessageA(&msg, nullptr, kNumer, kNumer, win::PM_NOREMOVE)) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Waits until everything posted so far by this thread has reached its queue: a marker
// of another number, posted last, has arrived. Markers are taken out as they are met.
bool Doszlo() {
  constexpr uint32_t kZnacznik = kNumer + 100;
  static uint32_t ostatni = 0;
  const uint32_t ten = ++ostatni;
  if (!win::PostMessageA(win::HWND_BROADCAST, kZnacznik, ten, 0)) return false;
  const auto koniec = std::chrono::steady_clock::now() + 10s;
  win::MSG msg;
  while (std::chrono::steady_clock::now() < koniec) {
    while (win::PeekMessageA(&msg, nullptr, kZnacznik, kZnacznik, win::PM_REMOVE))
      if (msg.wParam == ten) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Posts a raw message of the link, bypassing its functions.
void Surowy(uint32_t pierwszy, uint32_t drugi) {
  ASSERT_TRUE(win::PostMessageA(win::HWND_BROADCAST, kNumer, pierwszy, drugi));
}

void Rozkaz(uint8_t kod, uint32_t id = kId) { ASSERT_TRUE(WyslanieKomunikatu(StronaSerwera, kod, 0, id)); }

// One trace line as "debug.txt" holds it: the message and three more line ends, CR LF.
std::string Slad(const std::string &nazwa, const std::string &zakonczenie) {
  const std::string bezLf = zakonczenie.substr(0, zakonczenie.size() - 1);
  return "***DEBUG*###DRIVER: " + nazwa + ", PID=" + std::to_string(getpid()) + bezLf + "\r\n\r\n\r\n\r\n";
}

class SerwerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(katalog_.Path().empty());
    // The trace pauses for a character on standard input: give it an empty one.
    stareWejscie_ = dup(0);
    std::freopen("/dev/null", "r", stdin);

    ZerowanieStanuSerwera();
    ZerowanieStanuWymiany();
    KodWyniku = 0;
    IdKomunikatu = kNumer;
    IdSterownika = kId;
    SladWlaczony = true;
    std::strcpy(NazwaSladu, "TESTDRV");
    // The queue is open from here on: what is posted later reaches it.
    win::MSG msg;
    win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_NOREMOVE);
  }

  void TearDown() override {
    RaportLiczbyLiniiHak = nullptr;
    UchwytWejscia = UchwytPlikuWyjscia = -1;
    // Nothing of one case is left for the next.
    win::MSG msg;
    while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
    }
    dup2(stareWejscie_, 0);
    close(stareWejscie_);
    __fpurge(stdin);
    std::clearerr(stdin);
  }

  static std::string Log() { return testcommon::ReadFile("debug.txt"); }

  // One poll of the driver once everything posted so far has arrived.
  static void Poll() {
    ASSERT_TRUE(Doszlo());
    ObslugaSerwera();
  }

  testcommon::WorkDir katalog_{"serwer"};
  int stareWejscie_ = -1;
};

TEST_F(SerwerTest, ReportsCarryTheIdentityTheCodeAndAValueCappedAt24Bits) {
  struct Przypadek {
    uint32_t wartosc, naDrucie;
  };
  const std::vector<Przypadek> przypadki = {
      {0, 0}, {1, 1}, {0xFFFFFF, 0xFFFFFF}, {0x1000000, 0xFFFFFF}, {0xFFFFFFFF, 0xFFFFFF}};
  for (const Przypadek &p : przypadki) ASSERT_TRUE(WyslanieKomunikatu(StronaSterownika, 'C', p.wartosc));
  for (const Przypadek &p : przypadki) {
    Komunikat k{};
    ASSERT_TRUE(Nastepny(k));
    EXPECT_EQ(k.pierwszy, kId);
    EXPECT_EQ(k.kod, 'C');
    EXPECT_EQ(k.wartosc, p.naDrucie);
  }
  ASSERT_TRUE(WyslanieKomunikatu(StronaSerwera, 's', 0x1000000, 77));
  Komunikat k{};
  ASSERT_TRUE(Nastepny(k));
  EXPECT_EQ(k.pierwszy, 77u);
  EXPECT_EQ(k.kod, 's');
  EXPECT_EQ(k.wartosc, 0xFFFFFFu);
}

TEST_F(SerwerTest, EachSideAcceptsOnlyItsOwnCodes) {
  // Driver side: lower-case letters for its own identity; server side: upper-case
  // letters from anyone. Codes are signed bytes, so 0xE1 is no letter.
  Surowy(kId, 'A');
  Surowy(kId + 1, 'c');
  Surowy(kId, 0xE1);
  Surowy(kId, 'z' + 1);
  Surowy(kId, 'a' - 1);
  Surowy(kId, 'c' | (7u << 8));
  Surowy(kId + 1, 'Q' | (9u << 8));
  Surowy(kId, 0xC1);
  ASSERT_TRUE(Doszlo());
  uint32_t wartosc = 0, nadawca = 0;
  EXPECT_EQ(OdebranieKomunikatu(StronaSterownika, &wartosc, &nadawca), 'c');
  EXPECT_EQ(wartosc, 7u);
  EXPECT_EQ(OdebranieKomunikatu(StronaSerwera, &wartosc, &nadawca), 'Q');
  EXPECT_EQ(wartosc, 9u);
  EXPECT_EQ(nadawca, kId + 1);
  EXPECT_EQ(OdebranieKomunikatu(StronaSerwera, &wartosc, &nadawca), 0);
  EXPECT_EQ(wartosc, 0u);
  EXPECT_EQ(nadawca, 0u);
}

std::vector<uint32_t> obsluzone;
win::LRESULT Okno(win::HWND, win::UINT numer, win::WPARAM, win::LPARAM) {
  obsluzone.push_back(numer);
  return 0;
}

TEST_F(SerwerTest, EachLookDispatchesOneMessageBelowAndOneAboveTheLinksNumber) {
  obsluzone.clear();
  win::SetBroadcastWindowProc(Okno);
  for (uint32_t n : {kNumer - 5, kNumer + 5, kNumer - 6, 0xFFFFFFFFu})
    ASSERT_TRUE(win::PostMessageA(win::HWND_BROADCAST, n, 0, 0));
  ASSERT_TRUE(Doszlo());
  OdebranieKomunikatu(StronaSterownika, nullptr);
  EXPECT_EQ(obsluzone, (std::vector<uint32_t>{kNumer - 5, kNumer + 5}));
  OdebranieKomunikatu(StronaSterownika, nullptr);
  EXPECT_EQ(obsluzone, (std::vector<uint32_t>{kNumer - 5, kNumer + 5, kNumer - 6, 0xFFFFFFFFu}));
  win::SetBroadcastWindowProc(nullptr);
}

// Each command answered outside the suspension: its report, its value, its trace line,
// and the exchange goes ahead (result 0).
TEST_F(SerwerTest, CommandsAreAnsweredWithTheirReports) {
  struct Przypadek {
    uint8_t rozkaz, raport;
    uint32_t wartosc;
    const char *slad;
  };
  const std::vector<Przypadek> przypadki = {
      {'a', 'A', 0, " wykonal rozkaz AVAILABLE Serwera ###\n"},
      {'c', 'C', 7, " wykonal rozkaz COUNTER Serwera ###\n"},
      {'l', 'L', 8, " wykonal rozkaz LINES Serwera ###\n"},
      {'o', 'O', 9, " wykonal rozkaz OUTLINES Serwera ###\n"},
      {'r', 'R', 0, " wykonal rozkaz RESUME Serwera ###\n"},
  };
  LicznikWymian = 7;
  LicznikLinii = 8;
  LicznikLiniiWyjscia = 9;
  std::string slady;
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.slad);
    Rozkaz(p.rozkaz);
    Poll();
    EXPECT_EQ(KodWyniku, 0);
    EXPECT_FALSE(Wstrzymany);
    Komunikat k{};
    ASSERT_TRUE(Nastepny(k));
    EXPECT_EQ(k.pierwszy, kId);
    EXPECT_EQ(k.kod, p.raport);
    EXPECT_EQ(k.wartosc, p.wartosc);
    slady += Slad("TESTDRV", p.slad);
    EXPECT_EQ(Log(), slady);
  }
}

TEST_F(SerwerTest, BreakAndUnknownCommandsStopTheExchange) {
  Rozkaz('b');
  Poll();
  EXPECT_EQ(KodWyniku, Wynik::PrzerwanieSerwera);
  Komunikat k{};
  ASSERT_TRUE(Nastepny(k));
  EXPECT_EQ(k.kod, 'B');
  EXPECT_EQ(Log(), Slad("TESTDRV", " wykonal rozkaz BREAK Serwera ###\n"));

  KodWyniku = 0;
  Rozkaz('x');
  Rozkaz('a');
  Poll();
  EXPECT_EQ(KodWyniku, Wynik::NieznanyRozkazSerwera);
  EXPECT_EQ(Log(), Slad("TESTDRV", " wykonal rozkaz BREAK Serwera ###\n") +
                       Slad("TESTDRV", " odebral nieznany rozkaz Serwera ###\n"));
  // No answer to the unknown one; the 'a' behind it waits for the next poll.
  KodWyniku = 0;
  ObslugaSerwera();
  ASSERT_TRUE(Nastepny(k));
  EXPECT_EQ(k.kod, 'A');
}

TEST_F(SerwerTest, ACommandForAnotherDriverIsDroppedUnanswered) {
  Rozkaz('b', kId + 1);
  Rozkaz('c', kId + 1);
  ASSERT_TRUE(Doszlo());
  ObslugaSerwera();
  EXPECT_EQ(KodWyniku, 0);
  win::MSG msg;
  EXPECT_FALSE(win::PeekMessageA(&msg, nullptr, kNumer, kNumer, win::PM_REMOVE));
  EXPECT_EQ(Log(), "");
}

TEST_F(SerwerTest, WithoutALinkNothingIsPostedOrRead) {
  Rozkaz('b');
  ASSERT_TRUE(Nadszedl());
  IdKomunikatu = 0;
  ObslugaSerwera();
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_FALSE(WyslanieKomunikatu(StronaSterownika, 'A', 0));
  EXPECT_EQ(OdebranieKomunikatu(StronaSterownika, nullptr), 0);
  InterwalLicznika = InterwalLinii = 1;
  LicznikWymian = 1;
  RaportPoWymianie();
  ZgloszenieDostepnosci();
  EXPECT_EQ(IdKomunikatu, 0u);
  // Only the command posted before is on the bus: the sentinel follows it directly.
  Surowy(kId, 'Z');
  Komunikat k{};
  ASSERT_TRUE(Nastepny(k));
  EXPECT_EQ(k.kod, 'b');
  ASSERT_TRUE(Nastepny(k));
  EXPECT_EQ(k.kod, 'Z');
  EXPECT_EQ(Log(), "");
}

TEST_F(SerwerTest, CounterGoesOutAfterEveryIntervalthExchange) {
  InterwalLicznika = 3;
  for (LicznikWymian = 1; LicznikWymian <= 10; ++LicznikWymian) RaportPoWymianie();
  for (uint32_t wartosc : {3u, 6u, 9u}) {
    Komunikat k{};
    ASSERT_TRUE(Nastepny(k));
    EXPECT_EQ(k.kod, 'C');
    EXPECT_EQ(k.wartosc, wartosc);
  }
  ASSERT_TRUE(Doszlo());
  win::MSG msg;
  EXPECT_FALSE(win::PeekMessageA(&msg, nullptr, kNumer, kNumer, win::PM_REMOVE));
  const std::string jeden = Slad("TESTDRV", " poslal komunikat COUNTER do Serwera ###\n");
  EXPECT_EQ(Log(), jeden + jeden + jeden);
}

TEST_F(SerwerTest, AvailableTakesTheSettingsAndNamesTheDriverInTheTrace) {
  NazwaSladu[0] = '\0';
  std::strcpy(Sloty[0], "morvidt-plu");
  NumerKomunikatuUstawien = kNumer;
  IdSterownikaUstawien = 0;
  StartWstrzymany = true;
  ZgloszenieDostepnosci();
  EXPECT_EQ(IdSterownika, static_cast<uint32_t>(getpid()));
  EXPECT_TRUE(Wstrzymany);
  Komunikat k{};
  ASSERT_TRUE(Nastepny(k));
  EXPECT_EQ(k.pierwszy, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(k.kod, 'A');
  EXPECT_EQ(k.wartosc, 0u);
  EXPECT_EQ(Log(), Slad("morvidt-plu", " poslal komunikat AVAILABLE do Serwera ###\n"));

  // Without the trace the name stays as it was; a given identity is used as it is.
  SladWlaczony = false;
  IdSterownikaUstawien = 7;
  ZgloszenieDostepnosci();
  EXPECT_STREQ(NazwaSladu, "morvidt-plu");
  EXPECT_EQ(IdSterownika, 7u);
  ASSERT_TRUE(Nastepny(k));
  EXPECT_EQ(k.pierwszy, 7u);
  Sloty[0][0] = '\0';
}

// Data lines counted only for the driver's own input and output files, and reported
// every second line.
TEST_F(SerwerTest, LinesOfTheDriversOwnFilesAreCountedAndReported) {
  {
    std::ofstream("we.txt", std::ios::binary) << "#1\r\n$a\r\n;x\r\n$b\r\n$c\r\n$d\r\n$e\r\n";
    std::ofstream("inny.txt", std::ios::binary) << "$a\r\n$b\r\n$c\r\n";
  }
  InterwalLinii = 2;
  InterwalLiniiWyjscia = 2;
  int inny = -1, innyWy = -1;
  ASSERT_TRUE(OtwartoPlik(&UchwytWejscia, "we.txt", TrybOdczyt));
  ASSERT_TRUE(OtwartoPlik(&inny, "inny.txt", TrybOdczyt));
  ASSERT_TRUE(OtwartoPlik(&UchwytPlikuWyjscia, "wy.txt", TrybNowy));
  ASSERT_TRUE(OtwartoPlik(&innyWy, "inny-wy.txt", TrybNowy));
  char linia[256];
  uint8_t zla = 0;
  ASSERT_TRUE(OdczytanoZPlikuLinieNaglowka(UchwytWejscia, linia, &zla));
  while (OdczytanoZPlikuLinieDanych(UchwytWejscia, linia, &zla)) {
  }
  while (OdczytanoZPlikuLinieDanych(inny, linia, &zla)) {
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ZapisanoDoPlikuLinieDanych(UchwytPlikuWyjscia, "x"));
    ASSERT_TRUE(ZapisanoDoPlikuLinieDanych(innyWy, "y"));
    ASSERT_TRUE(ZapisanoDoPlikuLinie(UchwytPlikuWyjscia, "plain"));
  }
  EXPECT_EQ(LicznikLinii, 5u);
  EXPECT_EQ(LicznikLiniiWyjscia, 3u);
  for (auto [kod, wartosc] : std::vector<std::pair<uint8_t, uint32_t>>{{'L', 2}, {'L', 4}, {'O', 2}}) {
    Komunikat k{};
    ASSERT_TRUE(Nastepny(k));
    EXPECT_EQ(k.kod, kod);
    EXPECT_EQ(k.wartosc, wartosc);
  }
  const std::string lines = Slad("TESTDRV", " poslal komunikat LINES do Serwera ###\n");
  EXPECT_EQ(Log(), lines + lines + Slad("TESTDRV", " poslal komunikat OUTLINES do Serwera ###\n"));
  for (int *h : {&UchwytWejscia, &inny, &UchwytPlikuWyjscia, &innyWy}) ZamknieciePliku(h);
}

// The server's part in the suspension, on a thread of its own: the driver's next
// answer (code 0 when none came), and a command posted with its answer.
Komunikat Odpowiedz() {
  Komunikat k{};
  while (Nastepny(k, 10s))
    if (k.kod >= 'A' && k.kod <= 'Z') return k;
  return {};
}

Komunikat Zapytanie(uint8_t kod) {
  Rozkaz(kod);
  return Odpowiedz();
}

// Records whether the port was open when the driver's window procedure ran: the poll
// serves the process's windows on the driver's thread, also while suspended.
std::vector<bool> stanyPortu;
win::LRESULT OknoPortu(win::HWND, win::UINT, win::WPARAM, win::LPARAM) {
  stanyPortu.push_back(PortOtwarty);
  return 0;
}

TEST_F(SerwerTest, WhileSuspendedEveryCommandIsAnsweredUntilResume) {
  setenv("MORVIDT_COM9", "/nonexistent/port", 1);
  NumerPortu = 9;
  LicznikWymian = 5;
  LicznikLinii = 6;
  LicznikLiniiWyjscia = 7;
  PortOtwarty = true;
  stanyPortu.clear();
  win::SetBroadcastWindowProc(OknoPortu);
  Rozkaz('s');
  ASSERT_TRUE(Nadszedl());
  std::vector<Komunikat> odpowiedzi;
  // The server's thread opens its queue before the driver answers the SUSPEND above, so
  // that answer reaches it first whichever thread runs first.
  std::latch kolejkaOtwarta(1);
  std::thread serwer([&odpowiedzi, &kolejkaOtwarta] {
    win::MSG msg;
    win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_NOREMOVE);
    kolejkaOtwarta.count_down();
    odpowiedzi.push_back(Odpowiedz());
    odpowiedzi.push_back(Zapytanie('c'));
    // Dispatched by the poll that takes the next command.
    win::PostMessageA(win::HWND_BROADCAST, kNumer - 1, 0, 0);
    for (uint8_t kod : {'l', 'o', 'a', 's', 'r'}) odpowiedzi.push_back(Zapytanie(kod));
  });
  kolejkaOtwarta.wait();
  ObslugaSerwera();
  serwer.join();
  win::SetBroadcastWindowProc(nullptr);
  unsetenv("MORVIDT_COM9");
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_FALSE(Wstrzymany);
  // SUSPEND had released the port.
  EXPECT_EQ(stanyPortu, std::vector<bool>{false});
  const std::vector<std::pair<uint8_t, uint32_t>> oczekiwane = {{'S', 0}, {'C', 5}, {'L', 6}, {'O', 7},
                                                                 {'A', 0}, {'S', 0}, {'R', 0}};
  ASSERT_EQ(odpowiedzi.size(), oczekiwane.size());
  for (size_t i = 0; i < oczekiwane.size(); ++i) {
    EXPECT_EQ(odpowiedzi[i].kod, oczekiwane[i].first);
    EXPECT_EQ(odpowiedzi[i].wartosc, oczekiwane[i].second);
  }
  const std::string log = Log();
  for (const char *slad : {" wykonal rozkaz SUSPEND Serwera ###\n", " wykonal rozkaz COUNTER Serwera ###\n",
                           " wykonal rozkaz RESUME Serwera ###\n"})
    EXPECT_NE(log.find(Slad("TESTDRV", slad)), std::string::npos) << slad;
}

TEST_F(SerwerTest, KeptOpenPortStaysOpenThroughSuspendAndResume) {
  PortOtwarty = true;
  PortPozostawiacOtwarty = true;
  Rozkaz('s');
  Rozkaz('r');
  ASSERT_TRUE(Doszlo());
  ObslugaSerwera();
  PortPozostawiacOtwarty = false;
  EXPECT_TRUE(PortOtwarty);
  EXPECT_FALSE(Wstrzymany);
  PortOtwarty = false;
}

TEST_F(SerwerTest, BreakWhileSuspendedEndsTheWaitWith56) {
  Wstrzymany = true;
  std::vector<Komunikat> odpowiedzi;
  std::thread serwer([&odpowiedzi] {
    for (uint8_t kod : {'c', 'b'}) odpowiedzi.push_back(Zapytanie(kod));
  });
  ObslugaSerwera();
  serwer.join();
  EXPECT_EQ(KodWyniku, Wynik::PrzerwanieSerwera);
  ASSERT_EQ(odpowiedzi.size(), 2u);
  EXPECT_EQ(odpowiedzi[0].kod, 'C');
  EXPECT_EQ(odpowiedzi[1].kod, 'B');
}

TEST_F(SerwerTest, AnUnknownCommandWhileSuspendedEndsTheWaitWith54) {
  Wstrzymany = true;
  std::thread serwer([] {
    Zapytanie('c');
    Rozkaz('q');
  });
  ObslugaSerwera();
  serwer.join();
  EXPECT_EQ(KodWyniku, Wynik::NieznanyRozkazSerwera);
}

// The link in front of the real exchange, against a simulated register on port 9.
class SerwerWymianaTest : public SerwerTest {
 protected:
  void SetUp() override {
    SerwerTest::SetUp();
    sim::RegisterData dane;
    std::string blad;
    ASSERT_TRUE(sim::ParseRegisterText("type 0x16\nidentifier ABC12345678\nnumber 07\n", dane, blad)) << blad;
    kasa_ = std::make_shared<sim::CashRegisterDevice>(dane);
    port_ = std::make_unique<testcommon::SimPort>(9, "kasa-serwer", kasa_);
    NumerPortu = 9;
    PredkoscLinii = 9600;
    PierwszaWymiana = false;
    OtwarciePortu();
    ASSERT_TRUE(PortOtwarty);
  }
  void TearDown() override {
    PortPozostawiacOtwarty = false;
    ZwolnieniePortu();
    port_.reset();
    SerwerTest::TearDown();
  }

  size_t BajtyOdSterownika() {
    size_t n = 0;
    for (const sim::RegisterWireByte &b : kasa_->Register().Conversation()) n += b.fromHost ? 1 : 0;
    return n;
  }

  std::shared_ptr<sim::CashRegisterDevice> kasa_;
  std::unique_ptr<testcommon::SimPort> port_;
};

TEST_F(SerwerWymianaTest, BreakAndUnknownCommandsEndTheExchangeBeforeAnyByteIsSent) {
  for (auto [rozkaz, wynik] : std::vector<std::pair<uint8_t, uint8_t>>{{'b', 56}, {'x', 54}}) {
    KodWyniku = 0;
    Rozkaz(rozkaz);
    ASSERT_TRUE(Doszlo());
    WykonanieRozkazu(0xC0, 3, 0, 0);
    EXPECT_EQ(KodWyniku, wynik) << int{rozkaz};
    EXPECT_EQ(BajtyOdSterownika(), 0u);
    EXPECT_EQ(LicznikWymian, 0u);
    // The driver's report has arrived once a marker posted after it has.
    ASSERT_TRUE(Doszlo());
    win::MSG msg;
    while (win::PeekMessageA(&msg, nullptr, kNumer, kNumer, win::PM_REMOVE)) {
    }
  }
  // The next exchange goes ahead: the register gets escape and the command.
  KodWyniku = 0;
  WykonanieRozkazu(0xC0, 3, 0, 0);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(BajtyOdSterownika(), 2u);
  EXPECT_EQ(LicznikWymian, 1u);
}

// A driver started suspended: no byte reaches the register until RESUME, which opens
// the port again; SUSPEND had released it.
TEST_F(SerwerWymianaTest, ASuspendedDriverMakesNoExchangeUntilResume) {
  ZwolnieniePortu();
  ASSERT_FALSE(LaczeOtwarte());
  Wstrzymany = true;
  InterwalLicznika = 1;
  size_t bajtyWstrzymanego = 99;
  Komunikat licznik{};
  std::thread serwer([&] {
    licznik = Zapytanie('c');
    bajtyWstrzymanego = BajtyOdSterownika();
    Zapytanie('r');
  });
  WykonanieRozkazu(0xC0, 3, 0, 0);
  serwer.join();
  EXPECT_EQ(licznik.kod, 'C');
  EXPECT_EQ(licznik.wartosc, 0u);
  EXPECT_EQ(bajtyWstrzymanego, 0u);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_TRUE(PortOtwarty);
  EXPECT_EQ(BajtyOdSterownika(), 2u);
  // The exchange was counted and, with an interval of 1, reported.
  Komunikat k{};
  bool zgloszony = false;
  while (!zgloszony && Nastepny(k, 2s)) zgloszony = k.kod == 'C' && k.wartosc == 1;
  EXPECT_TRUE(zgloszony);
}

}  // namespace

namespace {

// RESUME that cannot open the port again (the adapter was pulled out while the driver
// was suspended): the next exchange names the real cause, 62, before any byte.
TEST_F(SerwerWymianaTest, ResumeThatCannotReopenThePortEndsTheExchangeWith62) {
  std::shared_ptr<sim::Line> linia = sim::FindLine("sim:kasa-serwer");
  ASSERT_NE(linia, nullptr);
  ZwolnieniePortu();
  Wstrzymany = true;
  linia->SetVanished(true);
  std::thread serwer([&] { Zapytanie('r'); });
  WykonanieRozkazu(0xC0, 3, 0, 0);
  serwer.join();
  linia->SetVanished(false);
  EXPECT_FALSE(PortOtwarty);
  EXPECT_EQ(KodWyniku, Wynik::PortKasyNieOtwarty);
  EXPECT_EQ(BajtyOdSterownika(), 0u);
}

}  // namespace
