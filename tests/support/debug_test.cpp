/*
 * Pins down what Printf prints, the copy it leaves in a log file, and two helpers for number text
 * and the process id. Each printed text is caught by Wyjscie, which points descriptor 1 at a
 * temporary file while the call runs; the log is then read from the fixture's working directory
 * and compared with what Log predicts. Descriptors 0 and 1 belong to the whole process, so Wyjscie
 * puts output back before it returns and TearDown puts input back.
 */
#include "support/debug.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include "tests/common/files.h"
#include "tests/common/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Each test in a fresh working directory, with standard input from /dev/null (or from
// a pipe with given bytes) so that the closing read never waits.
class PrintfTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(katalog_.Path().empty());
    // The duplicate keeps the real input open while descriptor 0 points elsewhere; TearDown gives
    // it back.
    stareWejscie_ = dup(0);
    PodstawienieWejscia(open("/dev/null", O_RDONLY));
  }

  void TearDown() override {
    PodstawienieWejscia(stareWejscie_);
  }

  // Standard input from these bytes, then end of input.
  void Wejscie(const std::string &bajty) {
    int rura[2];
    ASSERT_EQ(pipe(rura), 0);
    // All bytes go in before anyone reads, so they must fit in the pipe's buffer or this write
    // would wait. Closing the write end then gives the reader its end of input.
    ASSERT_EQ(write(rura[1], bajty.data(), bajty.size()), static_cast<ssize_t>(bajty.size()));
    close(rura[1]);
    PodstawienieWejscia(rura[0]);
  }

  // What the call printed on standard output.
  static std::string Wyjscie(const std::function<void()> &wywolanie) {
    // Text buffered before the call must reach the real output first, or it would turn up in the
    // result.
    std::fflush(stdout);
    const int stare = dup(1);
    FILE *plik = std::tmpfile();
    dup2(fileno(plik), 1);
    wywolanie();
    // Flushed again while descriptor 1 still points to the temporary file; later the text would go
    // to the real output.
    std::fflush(stdout);
    dup2(stare, 1);
    close(stare);
    std::string tekst;
    std::rewind(plik);
    for (int c; (c = std::fgetc(plik)) != EOF;) tekst += static_cast<char>(c);
    std::fclose(plik);
    return tekst;
  }

  static std::string Plik(const std::string &nazwa) { return testcommon::ReadFile(nazwa); }

  std::set<std::string> Pliki() const {
    std::set<std::string> nazwy;
    for (const auto &e : fs::directory_iterator(katalog_.Path())) nazwy.insert(e.path().filename().string());
    return nazwy;
  }

 private:
  // Takes over fd, which is closed once descriptor 0 refers to the same open file. Bytes that
  // stdin buffered from the former input, and its end-of-file mark, would outlive the change, so
  // both are dropped.
  static void PodstawienieWejscia(int fd) {
    dup2(fd, 0);
    close(fd);
    __fpurge(stdin);
    std::clearerr(stdin);
  }

  testcommon::WorkDir katalog_{"morvidt-debug"};
  int stareWejscie_ = -1;
};

// What a message with conversions leaves in the log: itself, one line end, and two more
// from the closing append, every line end as CR LF.
std::string Log(const std::string &komunikat) {
  // "***DEBUG*1\n" thus becomes "***DEBUG*1" followed by four CR LF pairs, its own and the three
  // added.
  std::string wynik;
  for (char c : komunikat) {
    if (c == '\n') wynik += '\r';
    wynik += c;
  }
  return wynik + "\r\n\r\n\r\n";
}

// Digits after %d are a zero-padded width of at most ten, so "%d12" with 42 gives 0000000042. An
// unknown conversion drops its following text and uses no argument. The whole message stops at 200
// characters: 9 of prefix, 149 and 42.
TEST_F(PrintfTest, Konwersje) {
  const std::string a149(149, 'a'), a200(200, 'a');
  const struct {
    const char *opis;
    std::function<void()> wywolanie;
    std::string komunikat;
  } przypadki[] = {
      {"minus", [] { Printf("%d", -5); }, "***DEBUG*-5"},
      {"width", [] { Printf("%d3", 7); }, "***DEBUG*007"},
      {"zero", [] { Printf("%d", 0); }, "***DEBUG*0"},
      {"width over ten", [] { Printf("%d12", 42); }, "***DEBUG*0000000042"},
      {"most negative", [] { Printf("%d", INT_MIN); }, "***DEBUG*-2147483648"},
      {"unknown takes nothing", [] { Printf("%x gone%d", 5); }, "***DEBUG*5"},
      {"percent percent", [] { Printf("%%abc%d", 1); }, "***DEBUG*1"},
      {"characters", [] { Printf("%c%c|", 'A', 0); }, "***DEBUG*A|"},
      {"string digits ignored", [] { Printf("%s12-%s", "a", "b"); }, "***DEBUG*a-b"},
      {"literal cut to 18", [] { Printf("%d-BCDEFGHIJKLMNOPQRST", 1); }, "***DEBUG*1-BCDEFGHIJKLMNOPQR"},
      {"leading literal cut", [] { Printf("ABCDEFGHIJKLMNOPQRST%d", 1); }, "***DEBUG*ABCDEFGHIJKLMNOPQR1"},
      {"lone percent at the end", [] { Printf("ab%"); }, "***DEBUG*ab"},
      {"line end", [] { Printf("%d\n", 1); }, "***DEBUG*1\n"},
      {"null string", [] { Printf("[%s]", static_cast<const char *>(nullptr)); }, "***DEBUG*[]"},
      {"string cut to 149", [&] { Printf("%s", a200.c_str()); }, "***DEBUG*" + a149},
      {"message cut to 200", [&] { Printf("%s%s", a200.c_str(), a200.c_str()); }, "***DEBUG*" + a149 + a149.substr(0, 42)},
      {"driver trace",
       [] { Printf("%s%s%s%d%s", "###DRIVER: ", "KASA1", ", PID=", 4321, " poslal komunikat LINES do Serwera ###\n"); },
       "***DEBUG*###DRIVER: KASA1, PID=4321 poslal komunikat LINES do Serwera ###\n"},
  };
  for (const auto &p : przypadki) {
    SCOPED_TRACE(p.opis);
    // Calls append to the log, so the former row's file must go first.
    fs::remove("debug.txt");
    EXPECT_EQ(Wyjscie(p.wywolanie), p.komunikat);
    EXPECT_EQ(Plik("debug.txt"), Log(p.komunikat));
  }
}

TEST_F(PrintfTest, BezKonwersjiNieCzekaNaWejscie) {
  Wejscie("xy");
  EXPECT_EQ(Wyjscie([] { Printf("abc\n"); }), "***DEBUG*abc\n");
  EXPECT_EQ(Plik("debug.txt"), "***DEBUG*abc\r\n\r\n");
  EXPECT_EQ(std::getchar(), 'x');
}

TEST_F(PrintfTest, ZKonwersjaCzytaJedenZnakWejscia) {
  Wejscie("xy");
  Wyjscie([] { Printf("%d", 1); });
  EXPECT_EQ(std::getchar(), 'y');
}

TEST_F(PrintfTest, KolejneWywolaniaDopisuja) {
  Wyjscie([] {
    Printf("a");
    Printf("%d", 2);
  });
  EXPECT_EQ(Plik("debug.txt"), "***DEBUG*a\r\n" + Log("***DEBUG*2"));
}

// Eighteen pieces are still accepted; the nineteenth makes the call print only the error and write
// no log.
TEST_F(PrintfTest, NajwyzejOsiemnascieKawalkow) {
  const std::string osiemnascie = [] {
    std::string f;
    for (int i = 0; i < 18; ++i) f += "%x";
    return f;
  }();
  EXPECT_EQ(Wyjscie([&] { Printf(osiemnascie.c_str()); }), "***DEBUG*");

  // A leading literal text is a piece too.
  fs::remove("debug.txt");
  const std::string dziewietnascie = "a" + osiemnascie;
  EXPECT_EQ(Wyjscie([&] { Printf(dziewietnascie.c_str()); }), "ERROR: funkcji Printf, za duzo parametrow !!!");
  EXPECT_EQ(Wyjscie([&] { Printf((osiemnascie + "%d").c_str(), 1); }), "ERROR: funkcji Printf, za duzo parametrow !!!");
  EXPECT_FALSE(fs::exists("debug.txt"));
}

TEST_F(PrintfTest, KonwersjaFZmieniaPlikTegoWywolania) {
  Wyjscie([] {
    Printf("%F ignored%d", "2", 7);
    Printf("%d", 8);
  });
  EXPECT_EQ(Plik("debug.txt2"), Log("***DEBUG*7"));
  EXPECT_EQ(Plik("debug.txt"), Log("***DEBUG*8"));
}

// Slashes are left out and the added name is cut to six characters, over several %F together:
// "123" and "456789" give "123456".
TEST_F(PrintfTest, NazwaPlikuZostajeWBiezacymKatalogu) {
  Wyjscie([] {
    Printf("%F%d", "/../x", 1);
    Printf("%F%d", "/tmp/evil", 2);
    Printf("%F%F%d", "123", "456789", 3);
  });
  EXPECT_EQ(Pliki(), (std::set<std::string>{"debug.txt..x", "debug.txttmpevi", "debug.txt123456"}));
  EXPECT_EQ(Plik("debug.txt123456"), Log("***DEBUG*3"));
}

TEST_F(PrintfTest, LogNieDoOtwarciaPomijanyPoCichu) {
  // A directory of that name makes opening the log fail, yet the message is still printed.
  fs::create_directory("debug.txt");
  EXPECT_EQ(Wyjscie([] { Printf("%d", 5); }), "***DEBUG*5");
  EXPECT_EQ(Wyjscie([] { Printf("x"); }), "***DEBUG*x");
}

// The width counts digits without the sign, so -42 at width 5 is "-00042", and widths over ten act
// as ten.
TEST(LiczbaNaTekst, Przypadki) {
  const struct {
    int32_t wartosc;
    uint8_t szerokosc;
    const char *tekst;
  } przypadki[] = {
      {0, 0, "0"},          {0, 3, "000"},         {42, 5, "00042"},      {-42, 5, "-00042"},
      {42, 0, "42"},        {42, 1, "42"},         {5, 99, "0000000005"}, {INT_MAX, 0, "2147483647"},
      {INT_MIN, 0, "-2147483648"}, {INT_MIN, 12, "-2147483648"}, {1000000000, 0, "1000000000"},
  };
  for (const auto &p : przypadki) {
    // Sign, ten digits and the terminator: exactly 12 for INT_MIN.
    char tekst[12];
    EXPECT_STREQ(LiczbaNaTekst(p.wartosc, tekst, p.szerokosc), p.tekst) << p.wartosc << " " << int{p.szerokosc};
  }
}

TEST(IdentyfikatorProcesu, ToNumerProcesu) { EXPECT_EQ(IdentyfikatorProcesu(), static_cast<uint32_t>(getpid())); }

}  // namespace
