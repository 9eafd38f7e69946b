// The server link between processes on a private session bus: a driver on the
// framework (serwer_sterownik), morvidt-server watching and commanding it, and the
// D-Bus tools of the system speaking the same signal.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/winmessages.h"
#include "tests/driver/proces.h"
#include "tests/common/tempdir.h"
#include "tests/common/files.h"
#include "tests/common/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using proces::Proces;

constexpr int kWy = 0, kBl = 1;  // standard output, standard error
const std::string kNumer = "49152";

// What a driver started suspended (identity 4242) says on standard error while it waits.
std::string Czekanie(const std::string &nazwa) {
  return nazwa + ": suspended: waiting for the server's RESUME ('r') on message " + kNumer + " for identity 4242\n";
}

// The driver, with a simulated register in "kasa.txt" of its directory.
std::vector<std::string> Sterownik(std::vector<std::string> args) {
  args.insert(args.begin(), {testcommon::BuiltFile("serwer_sterownik"), "--message", kNumer, "--register", "kasa.txt"});
  return args;
}

std::vector<std::string> Serwer(std::vector<std::string> args) {
  args.insert(args.begin(), {testcommon::BuiltFile("morvidt-server"), "--message", kNumer});
  return args;
}

// One run of morvidt-server to its end: exit status and standard output.
struct Wynik {
  int status;
  std::string wyjscie;
};
Wynik Uruchomienie(const std::vector<std::string> &args) {
  Proces p(args);
  const int status = p.Koniec();
  return {status, p.Reszta(kWy)};
}

void DbusSend(uint32_t pierwszy, uint32_t drugi) {
  const std::string polecenie =
      "dbus-send --session --type=signal /org/morvidt/WindowMessages org.morvidt.WindowMessages.Posted string:" +
      kNumer + " uint32:" + std::to_string(pierwszy) + " uint32:" + std::to_string(drugi);
  ASSERT_EQ(std::system(polecenie.c_str()), 0);
}

class SerwerProcesyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(katalog_.empty());
    std::ofstream(katalog_ / "kasa.txt") << "type 0x16\nidentifier ABC12345678\nnumber 07\n";
  }

  // morvidt-server watch, once it listens.
  std::unique_ptr<Proces> Obserwator() {
    auto p = std::make_unique<Proces>(Serwer({"watch"}));
    std::string linia;
    EXPECT_TRUE(p->Linia(kBl, linia)) << "morvidt-server watch did not start";
    EXPECT_EQ(linia, "morvidt-server: watching message " + kNumer);
    return p;
  }

  // The next report line that watch prints.
  static std::string Raport(Proces &obserwator) {
    std::string linia;
    return obserwator.Linia(kWy, linia) ? linia : "(none)";
  }

  std::string Plik(const char *nazwa) const { return testcommon::ReadFile((katalog_ / nazwa).string()); }

  testcommon::TempDir tmp_{"serwer-procesy"};
  fs::path katalog_ = tmp_.Path();
};

TEST_F(SerwerProcesyTest, AvailableAtStartAndCounterAfterEveryThirdExchange) {
  auto watch = Obserwator();
  std::vector<std::string> kroki = {"--id", "4242", "--counter", "3", "available"};
  for (int i = 0; i < 10; ++i) kroki.push_back("exchange");
  Proces sterownik(Sterownik(kroki), katalog_.string());
  EXPECT_EQ(sterownik.Koniec(), 0);
  EXPECT_EQ(Raport(*watch), "4242 AVAILABLE 0");
  EXPECT_EQ(Raport(*watch), "4242 COUNTER 3");
  EXPECT_EQ(Raport(*watch), "4242 COUNTER 6");
  EXPECT_EQ(Raport(*watch), "4242 COUNTER 9");
  // Nothing more: the next report is the one of a second driver.
  Proces drugi(Sterownik({"--id", "1", "available"}), katalog_.string());
  EXPECT_EQ(drugi.Koniec(), 0);
  EXPECT_EQ(Raport(*watch), "1 AVAILABLE 0");
}

TEST_F(SerwerProcesyTest, LinesAndOutlinesOnlyForTheDriversOwnFiles) {
  std::ofstream(katalog_ / "we.txt", std::ios::binary) << "$a\r\n$b\r\n;c\r\n$d\r\n$e\r\n$f\r\n";
  std::ofstream(katalog_ / "inny.txt", std::ios::binary) << "$a\r\n$b\r\n$c\r\n$d\r\n";
  auto watch = Obserwator();
  // Without an identity of its own the driver is known by its process id.
  Proces sterownik(Sterownik({"--lines", "2", "--outlines", "2", "available", "readother", "inny.txt", "read",
                              "we.txt", "writeother", "x.txt", "4", "write", "wy.txt", "3"}),
                   katalog_.string());
  const std::string id = std::to_string(sterownik.Pid());
  EXPECT_EQ(sterownik.Koniec(), 0);
  EXPECT_EQ(Raport(*watch), id + " AVAILABLE 0");
  EXPECT_EQ(Raport(*watch), id + " LINES 2");
  EXPECT_EQ(Raport(*watch), id + " LINES 4");
  EXPECT_EQ(Raport(*watch), id + " OUTLINES 2");
  Proces drugi(Sterownik({"--id", "1", "available"}), katalog_.string());
  EXPECT_EQ(drugi.Koniec(), 0);
  EXPECT_EQ(Raport(*watch), "1 AVAILABLE 0");
}

// Started suspended, the driver makes no exchange until RESUME, answers every command
// meanwhile, ignores commands for other drivers, and traces all of it.
TEST_F(SerwerProcesyTest, ASuspendedDriverAnswersAndWaitsForResume) {
  auto watch = Obserwator();
  Proces sterownik(Sterownik({"--id", "4242", "--suspended", "--trace", "--name", "TESTDRV", "available",
                              "exchange", "exchange"}),
                   katalog_.string());
  const std::string pid = std::to_string(sterownik.Pid());
  EXPECT_EQ(Raport(*watch), "4242 AVAILABLE 0");
  // The person who started it learns what it waits for.
  std::string linia;
  ASSERT_TRUE(sterownik.Linia(kBl, linia, 60s)) << "the driver did not say that it waits";
  EXPECT_EQ(linia + "\n", Czekanie("TESTDRV"));
  const std::vector<std::pair<std::string, std::string>> pytania = {
      {"c", "4242 COUNTER 0"},
      {"lines", "4242 LINES 0"},
      {"o", "4242 OUTLINES 0"},
      {"available", "4242 AVAILABLE 0"}};
  for (const auto &[rozkaz, odpowiedz] : pytania) {
    // Without --wait the command is posted and the answer left to watch.
    const bool czekanie = rozkaz != "o";
    const Wynik w = Uruchomienie(Serwer(czekanie ? std::vector<std::string>{"send", "4242", rozkaz, "--wait"}
                                                 : std::vector<std::string>{"send", "4242", rozkaz}));
    EXPECT_EQ(w.status, 0) << rozkaz;
    EXPECT_EQ(w.wyjscie, czekanie ? odpowiedz + "\n" : "");
    EXPECT_EQ(Raport(*watch), odpowiedz);
  }
  EXPECT_EQ(Uruchomienie(Serwer({"send", "4243", "c", "--wait"})).status, 1);
  EXPECT_FALSE(sterownik.Linia(kBl, linia, 0ms)) << linia;

  const Wynik w = Uruchomienie(Serwer({"send", "4242", "r", "--wait"}));
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.wyjscie, "4242 RESUME 0\n");
  EXPECT_EQ(sterownik.Koniec(), 0);
  EXPECT_EQ(sterownik.Reszta(kBl), "exchange 1\nexchange 2\ndone\n");

  // Each traced event: its line in "debug.txt" with CR LF, and three more line ends.
  std::string slady;
  for (const char *koniec : {" poslal komunikat AVAILABLE do Serwera ###", " wykonal rozkaz COUNTER Serwera ###",
                             " wykonal rozkaz LINES Serwera ###", " wykonal rozkaz OUTLINES Serwera ###",
                             " wykonal rozkaz AVAILABLE Serwera ###", " wykonal rozkaz RESUME Serwera ###"})
    slady += "***DEBUG*###DRIVER: TESTDRV, PID=" + pid + koniec + "\r\n\r\n\r\n\r\n";
  EXPECT_EQ(Plik("debug.txt"), slady);
}

TEST_F(SerwerProcesyTest, BreakWhileSuspendedEndsWith56) {
  auto watch = Obserwator();
  Proces sterownik(Sterownik({"--id", "4242", "--suspended", "--trace", "--name", "D", "available", "exchange"}),
                   katalog_.string());
  const std::string pid = std::to_string(sterownik.Pid());
  EXPECT_EQ(Raport(*watch), "4242 AVAILABLE 0");
  const Wynik w = Uruchomienie(Serwer({"send", "4242", "break", "--wait"}));
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.wyjscie, "4242 BREAK 0\n");
  EXPECT_EQ(sterownik.Koniec(), 1);
  EXPECT_EQ(sterownik.Reszta(kBl), Czekanie("D") + "result 56\n");
  EXPECT_EQ(Plik("debug.txt"),
            "***DEBUG*###DRIVER: D, PID=" + pid + " poslal komunikat AVAILABLE do Serwera ###\r\n\r\n\r\n\r\n" +
                "***DEBUG*###DRIVER: D, PID=" + pid + " wykonal rozkaz BREAK Serwera ###\r\n\r\n\r\n\r\n");
}

// Signals of the system's dbus-send reach the driver: a command it knows is answered,
// one it does not know ends the pending exchange with 54, before it is made.
TEST_F(SerwerProcesyTest, CommandsFromDbusSendReachTheDriver) {
  auto watch = Obserwator();
  Proces sterownik(Sterownik({"--id", "4242", "--suspended", "--trace", "--name", "D", "available", "exchange"}),
                   katalog_.string());
  const std::string pid = std::to_string(sterownik.Pid());
  EXPECT_EQ(Raport(*watch), "4242 AVAILABLE 0");
  DbusSend(4242, 'c');
  EXPECT_EQ(Raport(*watch), "4242 COUNTER 0");
  DbusSend(4242, 'x' | (5u << 8));
  EXPECT_EQ(sterownik.Koniec(), 1);
  EXPECT_EQ(sterownik.Reszta(kBl), Czekanie("D") + "result 54\n");
  EXPECT_EQ(Plik("debug.txt"),
            "***DEBUG*###DRIVER: D, PID=" + pid + " poslal komunikat AVAILABLE do Serwera ###\r\n\r\n\r\n\r\n" +
                "***DEBUG*###DRIVER: D, PID=" + pid + " wykonal rozkaz COUNTER Serwera ###\r\n\r\n\r\n\r\n" +
                "***DEBUG*###DRIVER: D, PID=" + pid + " odebral nieznany rozkaz Serwera ###\r\n\r\n\r\n\r\n");
}

// A driver given its server's bus name takes that server's commands alone: a BREAK
// from another program, which the bus had passed on before the server's own commands,
// leaves it suspended and answering, and the server's RESUME lets it work to its end.
TEST_F(SerwerProcesyTest, GivenItsServersNameTheDriverTakesThatServersCommandsAlone) {
  ASSERT_TRUE(win::OpenBroadcastQueue());
  const std::string nazwa = win::BroadcastQueueName();
  ASSERT_EQ(nazwa.rfind(':', 0), 0u) << nazwa;
  auto watch = Obserwator();
  Proces sterownik(Sterownik({"--id", "4242", "--suspended", "available", "exchange"}), katalog_.string(),
                   {{"MORVIDT_SERWER", nazwa}});
  EXPECT_EQ(Raport(*watch), "4242 AVAILABLE 0");
  std::string linia;
  ASSERT_TRUE(sterownik.Linia(kBl, linia, 60s)) << "the driver did not say that it waits";
  DbusSend(4242, 'b');
  // Once this queue has it, the bus has passed it on to everyone who takes it.
  const uint32_t numer = static_cast<uint32_t>(std::stoul(kNumer));
  win::MSG msg{};
  bool przeszlo = false;
  for (auto koniec = std::chrono::steady_clock::now() + 10s; !przeszlo && std::chrono::steady_clock::now() < koniec;) {
    if (win::PeekMessageA(&msg, nullptr, numer, numer, win::PM_REMOVE)) przeszlo = msg.wParam == 4242 && msg.lParam == 'b';
    else std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(przeszlo);
  ASSERT_TRUE(win::PostMessageA(win::HWND_BROADCAST, numer, 4242, 'c'));
  EXPECT_EQ(Raport(*watch), "4242 COUNTER 0");
  ASSERT_TRUE(win::PostMessageA(win::HWND_BROADCAST, numer, 4242, 'r'));
  EXPECT_EQ(Raport(*watch), "4242 RESUME 0");
  EXPECT_EQ(sterownik.Koniec(), 0);
  EXPECT_EQ(sterownik.Reszta(kBl), "exchange 1\ndone\n");
}

TEST_F(SerwerProcesyTest, WithoutALinkNothingIsPostedAndExchangesRunAtOnce) {
  std::ofstream(katalog_ / "we.txt", std::ios::binary) << "$a\r\n$b\r\n";
  auto watch = Obserwator();
  Proces sterownik({testcommon::BuiltFile("serwer_sterownik"), "--message", "0", "--register", "kasa.txt", "--id", "7", "--suspended",
                    "--trace", "--counter", "1",
                    "--lines", "1", "--outlines", "1", "available", "exchange", "exchange", "read", "we.txt",
                    "write", "wy.txt", "2"},
                   katalog_.string());
  EXPECT_EQ(sterownik.Koniec(), 0);
  EXPECT_EQ(sterownik.Reszta(kBl), "exchange 1\nexchange 2\ndone\n");
  Proces drugi(Sterownik({"--id", "1", "available"}), katalog_.string());
  EXPECT_EQ(drugi.Koniec(), 0);
  EXPECT_EQ(Raport(*watch), "1 AVAILABLE 0");
  EXPECT_FALSE(fs::exists(katalog_ / "debug.txt"));
}

// dbus-monitor of the system sees the driver's report as the signal it is documented
// to be.
TEST_F(SerwerProcesyTest, TheSignalOnTheBusIsTheDocumentedOne) {
  Proces monitor({"/usr/bin/dbus-monitor", "--session", "type='signal',interface='org.morvidt.WindowMessages'"});
  // dbus-monitor tells nobody when it listens: post until it shows a message.
  std::string linia;
  bool slucha = false;
  for (int i = 0; i < 200 && !slucha; ++i) {
    ASSERT_TRUE(win::PostMessageA(win::HWND_BROADCAST, 1, 0, 0));
    while (!slucha && monitor.Linia(kWy, linia, 50ms)) slucha = linia.find("member=Posted") != std::string::npos;
  }
  ASSERT_TRUE(slucha);
  Proces sterownik(Sterownik({"--id", "4242", "available"}), katalog_.string());
  EXPECT_EQ(sterownik.Koniec(), 0);
  // The signal's header, then its three arguments.
  bool naglowek = false;
  while (!naglowek && monitor.Linia(kWy, linia)) {
    naglowek = linia.rfind("signal ", 0) == 0 &&
               linia.find("path=/org/morvidt/WindowMessages; interface=org.morvidt.WindowMessages; "
                          "member=Posted") != std::string::npos;
    if (naglowek) {
      std::vector<std::string> argumenty;
      for (int i = 0; i < 3 && monitor.Linia(kWy, linia); ++i) argumenty.push_back(linia);
      if (argumenty.size() == 3 && argumenty[0] == "   string \"1\"") {
        naglowek = false;  // one of the probes above
        continue;
      }
      EXPECT_EQ(argumenty, (std::vector<std::string>{"   string \"" + kNumer + "\"", "   uint32 4242", "   uint32 65"}));
    }
  }
  EXPECT_TRUE(naglowek);
}

// The sample driver morvidt-plu under morvidt-server, its link set by its settings
// file: AVAILABLE at the end of start-up, started suspended until RESUME, then COUNTER
// after every third exchange and OUTLINES after every second article line, traced
// under the driver's name.
TEST_F(SerwerProcesyTest, TheSampleDriverReportsAsItsSettingsSay) {
  if (testcommon::BuiltFile("morvidt-plu").empty()) GTEST_SKIP() << "morvidt-plu is not built";
  const std::string pliki = testcommon::SourcePath("tests/driver/plu/");
  fs::copy_file(pliki + "KONFIG.TXT", katalog_ / "KONFIG.TXT");
  fs::copy_file(pliki + "WE.TXT", katalog_ / "WE.TXT");
  std::ofstream(katalog_ / "USTAW.TXT", std::ios::binary)
      << "$13:10\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n$MODKONF.TXT\r\n$ECRTBUF.TXT\r\n"
         "$49152:4242\r\n$1\r\n$1\r\n$1\r\n$3\r\n$0\r\n$2\r\n";
  auto watch = Obserwator();
  Proces plu({testcommon::BuiltFile("morvidt-plu"), "WE.TXT", "WY.TXT", "USTAW.TXT"},
             katalog_.string(), {{"MORVIDT_COM1", "sim:register:" + pliki + "kasa.txt"}});
  const std::string pid = std::to_string(plu.Pid());
  EXPECT_EQ(Raport(*watch), "4242 AVAILABLE 0");
  // Suspended before its first exchange, the identification of the register.
  EXPECT_EQ(Uruchomienie(Serwer({"send", "4242", "c", "--wait"})).wyjscie, "4242 COUNTER 0\n");
  EXPECT_EQ(Raport(*watch), "4242 COUNTER 0");
  EXPECT_EQ(Uruchomienie(Serwer({"send", "4242", "r", "--wait"})).wyjscie, "4242 RESUME 0\n");
  EXPECT_EQ(Raport(*watch), "4242 RESUME 0");
  EXPECT_EQ(plu.Koniec(), 0) << plu.Reszta(kBl);

  // What followed: COUNTER 3, 6, ... and OUTLINES 2, 4, 6, 8 (eight articles).
  Proces drugi(Sterownik({"--id", "1", "available"}), katalog_.string());
  EXPECT_EQ(drugi.Koniec(), 0);
  uint32_t licznik = 0, linie = 0;
  for (std::string r = Raport(*watch); r != "1 AVAILABLE 0" && r != "(none)"; r = Raport(*watch)) {
    if (r == "4242 COUNTER " + std::to_string(licznik + 3)) {
      licznik += 3;
    } else if (r == "4242 OUTLINES " + std::to_string(linie + 2)) {
      linie += 2;
    } else {
      ADD_FAILURE() << r;
    }
  }
  EXPECT_GE(licznik, 9u);
  EXPECT_EQ(linie, 8u);
  const std::string log = Plik("debug.txt");
  const std::string poczatek = "***DEBUG*###DRIVER: morvidt-plu, PID=" + pid;
  EXPECT_EQ(log.rfind(poczatek + " poslal komunikat AVAILABLE do Serwera ###\r\n\r\n\r\n\r\n" + poczatek +
                          " wykonal rozkaz COUNTER Serwera ###\r\n\r\n\r\n\r\n" + poczatek +
                          " wykonal rozkaz RESUME Serwera ###\r\n\r\n\r\n\r\n",
                      0),
            0u);
}

// A bad command line: status 64 and one line on standard error that names what is
// wrong and where to look.
TEST(MorvidtServer, BadArgumentsGiveOneLineAndStatus64) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> przypadki = {
      {{}, "no command"},
      {{"watch"}, "--message N is required"},
      {{"--message", "0", "watch"}, "not '0'"},
      {{"--message", "12x", "watch"}, "not '12x'"},
      {{"--message", "4294967296", "watch"}, "not '4294967296'"},
      {{"--message", "5", "watch", "extra"}, "'extra'"},
      {{"--message", "5", "watch", "--wait"}, "--wait"},
      {{"--message", "5", "send", "1"}, "send needs"},
      {{"--message", "5", "send", "1", "x"}, "'x'"},
      {{"--message", "5", "send", "-1", "c"}, "'-1'"},
      {{"--message", "5", "send", "1", "c", "extra"}, "'extra'"},
      {{"--message", "5", "listen"}, "'listen'"},
      {{"--message"}, "--message"},
      {{"--bogus", "watch"}, "'--bogus'"},
  };
  for (const auto &[args, slowo] : przypadki) {
    std::vector<std::string> argv = {testcommon::BuiltFile("morvidt-server")};
    argv.insert(argv.end(), args.begin(), args.end());
    Proces p(argv);
    EXPECT_EQ(p.Koniec(), 64) << ::testing::PrintToString(args);
    const std::string bledy = p.Reszta(kBl);
    EXPECT_EQ(bledy.rfind("morvidt-server: ", 0), 0u) << bledy;
    EXPECT_NE(bledy.find(slowo), std::string::npos) << bledy;
    EXPECT_TRUE(bledy.ends_with(" (try 'morvidt-server --help')\n")) << bledy;
    EXPECT_EQ(bledy.find('\n'), bledy.size() - 1) << bledy;
  }
  Proces pomoc({testcommon::BuiltFile("morvidt-server"), "--help"});
  EXPECT_EQ(pomoc.Koniec(), 0);
  EXPECT_EQ(pomoc.Reszta(kWy).rfind("Usage: morvidt-server", 0), 0u);
  Proces wersja({testcommon::BuiltFile("morvidt-server"), "--version"});
  EXPECT_EQ(wersja.Koniec(), 0);
  EXPECT_EQ(wersja.Reszta(kWy).rfind("morvidt-server ", 0), 0u);
}

TEST(MorvidtServer, WithoutABusItSaysSoWithStatus69) {
  for (const auto &args : std::vector<std::vector<std::string>>{{"watch"}, {"send", "1", "c"}}) {
    std::vector<std::string> argv = {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
                                     testcommon::BuiltFile("morvidt-server"), "--message", "5"};
    argv.insert(argv.end(), args.begin(), args.end());
    Proces p(argv);
    EXPECT_EQ(p.Koniec(), 69);
    EXPECT_NE(p.Reszta(kBl).find("cannot reach the D-Bus session bus"), std::string::npos);
  }
}

// The reason names the bus looked for and what the bus library found.
TEST(MorvidtServer, WithoutABusItSaysWhy) {
  struct Przypadek {
    std::vector<std::string> srodowisko;
    const char *powod;
  } przypadki[] = {
      {{"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"},
       "cannot reach the D-Bus session bus: cannot connect to the bus unix:path=/nonexistent/bus: No such file or "
       "directory\n"},
      {{"-u", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=/nonexistent"},
       "bus /nonexistent/bus (DBUS_SESSION_BUS_ADDRESS is not set): "},
      {{"-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR"},
       "no session bus: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR are not set\n"},
  };
  for (const Przypadek &p : przypadki) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), p.srodowisko.begin(), p.srodowisko.end());
    for (const char *a : {testcommon::BuiltFile("morvidt-server").c_str(), "--message", "5", "watch"}) argv.push_back(a);
    Proces proces(argv);
    EXPECT_EQ(proces.Koniec(), 69);
    EXPECT_NE(proces.Reszta(kBl).find(p.powod), std::string::npos) << proces.Reszta(kBl);
  }
}

}  // namespace

namespace {

// CPU time a process has used so far (user and system), from /proc.
std::chrono::milliseconds CzasProcesora(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string tekst((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
  size_t p = tekst.rfind(')');
  if (p == std::string::npos) return std::chrono::milliseconds::max();
  std::istringstream pola(tekst.substr(p + 2));
  std::string pole;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && pola >> pole; ++i) {
    if (i == 14) utime = std::stoll(pole);
    if (i == 15) stime = std::stoll(pole);
  }
  return std::chrono::milliseconds((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

}  // namespace

// Any program of the user may post on the session bus. Messages numbered 0 (a few from
// the system's dbus-send, then a flood past the queue's 10000 through the same signal)
// must leave neither a suspended driver nor morvidt-server watch busy, and RESUME still
// reaches the driver.
TEST_F(SerwerProcesyTest, FloodOfMessagesNumbered0LeavesTheDriverIdleAndListening) {
  auto watch = Obserwator();
  Proces sterownik(Sterownik({"--id", "4242", "--suspended", "available", "exchange"}), katalog_.string());
  EXPECT_EQ(Raport(*watch), "4242 AVAILABLE 0");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(std::system("dbus-send --session --type=signal /org/morvidt/WindowMessages "
                          "org.morvidt.WindowMessages.Posted string:0 uint32:0 uint32:0"),
              0);
  }
  ASSERT_TRUE(win::OpenBroadcastQueue());
  for (int i = 0; i < 10050; ++i) ASSERT_TRUE(win::PostMessageA(win::HWND_BROADCAST, 0, 0, 0));
  // Once the flood has been taken in, both wait for something new: over two seconds
  // they use next to no processor time (spinning on the flood would use about two).
  std::this_thread::sleep_for(1s);
  const auto sterownikPrzed = CzasProcesora(sterownik.Pid());
  const auto watchPrzed = CzasProcesora(watch->Pid());
  std::this_thread::sleep_for(2s);
  EXPECT_LT(CzasProcesora(sterownik.Pid()) - sterownikPrzed, 500ms);
  EXPECT_LT(CzasProcesora(watch->Pid()) - watchPrzed, 500ms);

  const Wynik w = Uruchomienie(Serwer({"send", "4242", "r", "--wait"}));
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.wyjscie, "4242 RESUME 0\n");
  EXPECT_EQ(sterownik.Koniec(), 0);
  EXPECT_EQ(Raport(*watch), "4242 RESUME 0");
}
