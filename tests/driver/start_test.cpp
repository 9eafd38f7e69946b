// Driver start-up: the name checks, the files, the input header, the register's
// configuration line and the settings file, each start-up checked by the result line
// of the report it leaves; then what a start-up fixes: paths, settings, port, header
// texts.
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "driver/laczekasy.h"
#include "driver/ramkowe.h"
#include "driver/serwer.h"
#include "driver/urzadzenie.h"
#include "run_fixture.h"
#include "support/napisy.h"

namespace driver_test {
namespace {

// The table test compares this marker by content, and the leading byte 1 sets it apart from the
// plain text the cases write. The escape ends at 01 because k is no hex digit; a word beginning
// with a to f would be swallowed into it.
const char *const kKatalog = "\x01katalog";  // a file entry that is a directory

// One start-up and the code it must end with. The entries of files are laid over the default
// KONFIG.TXT and we.txt in the order given, so a case lists only what differs. The name becomes
// part of the gtest name, so it may hold only letters and digits and must not repeat within its
// group.
struct StartCase {
  const char *name;
  std::vector<std::pair<std::string, std::optional<std::string>>> files;  // nullopt: no such file
  std::vector<std::string> slots;
  bool output;
  uint8_t code;
};

// The line is for register 1, the number the default input header asks for, so a bad field ends in
// 16 and not in 14, the code for a register without a line.
std::string Konfig(const std::string &pola) { return "$1\t" + pola + "\r\n"; }
// Link word 0 completes the line, which leaves the port field as the one thing under test:
// "COM0:9600:MUX0:1" becomes "$1", that field and "0", parted by tabs.
std::string Port(const std::string &port) { return Konfig(port + "\t0"); }
// The line number counts from 1, as the settings file does: UstawieniaZ(7, "49152:x") replaces
// pola[6]. It must lie within the default lines, since the index is not checked.
std::string UstawieniaZ(int linia, const std::string &pole) {
  std::vector<std::string> pola = DomyslneUstawienia();
  pola[linia - 1] = pole;
  return Ustawienia(pola);
}

// Twelve lines, one fewer than the thirteen a settings file needs at the least.
std::string UstawieniaBezOstatniej() {
  std::vector<std::string> pola = DomyslneUstawienia();
  pola.pop_back();
  return Ustawienia(pola);
}

// The groups below share this one test. No register is attached here, so 62, the port that does
// not open, is the best end a case can reach: it shows that the names, files, header,
// configuration and settings were all accepted.
class StartTable : public DriverRunTest, public ::testing::WithParamInterface<StartCase> {};

// The code is checked twice, in KodWyniku right after the start and then in the report, so a
// result that is set but reported differently fails as well.
TEST_P(StartTable, EndsWithTheResultInTheReport) {
  const StartCase &c = GetParam();
  Write("KONFIG.TXT", kKonfig);
  Write("we.txt", kWejscie);
  for (const auto &[name, bytes] : c.files) {
    // Whatever stood under the name goes first: a directory could not be created over the default
    // file, and an entry of nullopt has to leave nothing behind. A name that does not exist yet is
    // no error here.
    fs::remove_all(name);
    if (bytes && *bytes == kKatalog)
      fs::create_directory(name);
    else if (bytes)
      Write(name, *bytes);
  }
  // Only the use of an output file varies by case; the other switches of the profile keep their
  // defaults.
  Profil profil;
  profil.wyjscie = c.output;
  Start(c.slots, profil);
  EXPECT_EQ(KodWyniku, c.code);
  RaportKoncowy();
  std::optional<std::string> wynik = ResultLine();
  // With code 9 the report itself could not be opened, so there is no line to compare and the test
  // ends here, before the optional is read.
  if (c.code == Wynik::BladOtwarciaRap) {
    EXPECT_FALSE(wynik) << "the report is not written at all";
    return;
  }
  ASSERT_TRUE(wynik);
  std::string kod = std::to_string(c.code);
  // Only the field before the first tab counts, so "17\t; (wy.txt)" is compared as "17". A line
  // without a tab is compared whole.
  EXPECT_EQ(wynik->substr(0, wynik->find('\t')), kod) << *wynik;
}

// Slot 0 holds the driver's name and slot 1 the input. What slot 2 means depends on the profile:
// the output file when one is used, otherwise the settings file, which is why kWeWy goes with true
// and kWeSer with false.
const std::vector<std::string> kWe = {"drv", "we.txt"};
const std::vector<std::string> kWeWy = {"drv", "we.txt", "wy.txt"};
const std::vector<std::string> kWeSer = {"drv", "we.txt", "ser.txt"};
// 300 characters do not fit the 255 that one line of the line-file layer holds.
const std::string kDluga(300, 'x');

// Reserved names are matched without regard to case, so "konfig.txt" is refused with 2, but input
// and output are compared exactly: "WE.TXT" beside "we.txt" passes the name checks and gets as far
// as the port, 62. The reserved name is refused although KONFIG.TXT exists and could be opened.
INSTANTIATE_TEST_SUITE_P(
    Names, StartTable,
    ::testing::Values(StartCase{"NoInputName", {}, {"drv"}, false, 1},
                      StartCase{"InputNameReserved", {}, {"drv", "KONFIG.TXT"}, false, 2},
                      StartCase{"InputNameReservedLowerCase", {}, {"drv", "konfig.txt"}, false, 2},
                      StartCase{"InputNameIsTheCommentFile", {}, {"drv", "Koment.Txt"}, false, 2},
                      StartCase{"NoOutputName", {}, kWe, true, 3},
                      StartCase{"OutputNameReserved", {}, {"drv", "we.txt", "ecrtbuf.txt"}, true, 4},
                      StartCase{"SameNames", {}, {"drv", "we.txt", "we.txt"}, true, 5},
                      StartCase{"NamesDifferingInCase", {}, {"drv", "we.txt", "WE.TXT"}, true, 62}),
    [](const auto &p) { return std::string(p.param.name); });

// A directory under a file's name counts as a file that cannot be opened and gives the code of
// that file: 6 for the input, 8 for the output, 9 for the report. The directory "brak" is not
// created by the case, so the output inside it fails with 8.
INSTANTIATE_TEST_SUITE_P(
    Files, StartTable,
    ::testing::Values(StartCase{"InputMissing", {{"we.txt", std::nullopt}}, kWe, false, 6},
                      StartCase{"InputIsADirectory", {{"we.txt", kKatalog}}, kWe, false, 6},
                      StartCase{"ConfigMissing", {{"KONFIG.TXT", std::nullopt}}, kWe, false, 7},
                      StartCase{"OutputInAMissingDirectory", {}, {"drv", "we.txt", "brak/wy.txt"}, true, 8},
                      StartCase{"OutputIsADirectory", {{"wy.txt", kKatalog}}, kWeWy, true, 8},
                      StartCase{"ReportIsADirectory", {{"RAPORT.TXT", kKatalog}}, kWe, false, 9},
                      StartCase{"PortDoesNotOpen", {}, kWeWy, true, 62}),
    [](const auto &p) { return std::string(p.param.name); });

// Three header lines are needed, and comment lines between them are skipped without being counted.
// A file that ends too early gives 10; a data line in a header's place, an overlong line or a
// number that is no byte gives 11. 0 and 100 do fit a byte but are no register numbers, hence 19,
// while 256 is stopped earlier with 11. "  1 ; kasa" is cleaned to 1 and accepted.
INSTANTIATE_TEST_SUITE_P(
    InputHeader, StartTable,
    ::testing::Values(StartCase{"Empty", {{"we.txt", ""}}, kWe, false, 10},
                      StartCase{"OnlyTheFirstHeaderLine", {{"we.txt", "#1\r\n"}}, kWe, false, 10},
                      StartCase{"TwoHeaderLines", {{"we.txt", "#1\r\n;uwaga\r\n#2\r\n"}}, kWe, false, 10},
                      StartCase{"DataLineFirst", {{"we.txt", "$1\r\n#1\r\n#\r\n#\r\n"}}, kWe, false, 11},
                      StartCase{"DataLineForTheSecondHeader", {{"we.txt", "#1\r\n$x\r\n"}}, kWe, false, 11},
                      StartCase{"OverlongHeaderLine", {{"we.txt", "#" + kDluga + "\r\n#\r\n#\r\n"}}, kWe, false, 11},
                      StartCase{"NumberNotANumber", {{"we.txt", "#kasa\r\n#\r\n#\r\n"}}, kWe, false, 11},
                      StartCase{"NumberNotAByte", {{"we.txt", "#256\r\n#\r\n#\r\n"}}, kWe, false, 11},
                      StartCase{"NumberZero", {{"we.txt", "#0\r\n#\r\n#\r\n"}}, kWe, false, 19},
                      StartCase{"Number100", {{"we.txt", "#100\r\n#\r\n#\r\n"}}, kWe, false, 19},
                      StartCase{"NumberCleaned", {{"we.txt", "#  1 ; kasa\r\n#\r\n#\r\n"}}, kWe, false, 62},
                      StartCase{"NumberFirstOfFields", {{"we.txt", "#1\tsklep\r\n#\r\n#\r\n"}}, kWe, false, 62}),
    [](const auto &p) { return std::string(p.param.name); });

// 13 means no data line at all, 14 none for this register, 16 a line that cannot be used. The
// first line for register 1 decides, so a good one after a bad one does not help. The highest
// channel depends on the kind: 1 for MUX0, 4 for MUX1, 8 for MUX3 and MUX4. MUX2 also needs an
// identifier and parameters with a letter, a password of exactly 8 characters, two numbers and a
// limit that fits a byte. Lines ended by LF alone fail because CR LF is expected by default.
INSTANTIATE_TEST_SUITE_P(
    ConfigLine, StartTable,
    ::testing::Values(
        StartCase{"Empty", {{"KONFIG.TXT", ""}}, kWe, false, 13},
        StartCase{"OnlyComments", {{"KONFIG.TXT", ";kasy\r\n\r\n"}}, kWe, false, 13},
        StartCase{"NoLineForTheRegister", {{"KONFIG.TXT", "$2\tCOM7:9600:MUX0:1\t0\r\n"}}, kWe, false, 14},
        StartCase{"HeaderLineInTheWay", {{"KONFIG.TXT", "#\r\n" + std::string(kKonfig)}}, kWe, false, 16},
        StartCase{"RegisterNotAByte", {{"KONFIG.TXT", "$kasa\tCOM7:9600:MUX0:1\t0\r\n"}}, kWe, false, 16},
        StartCase{"OtherRegistersLinesUnchecked", {{"KONFIG.TXT", "$2\tzle\r\n" + std::string(kKonfig)}}, kWe, false, 62},
        StartCase{"FirstMatchingLineCounts", {{"KONFIG.TXT", Port("COM01:9600:MUX0:1") + kKonfig}}, kWe, false, 16},
        StartCase{"OverlongLine", {{"KONFIG.TXT", Konfig(kDluga)}}, kWe, false, 16},
        StartCase{"LfLineEnds", {{"KONFIG.TXT", "$1\tCOM7:9600:MUX0:1\t0\n"}}, kWe, false, 16},
        StartCase{"PortWrittenWithLeadingZero", {{"KONFIG.TXT", Port("COM01:9600:MUX0:1")}}, kWe, false, 16},
        StartCase{"SpaceAfterPortNumber", {{"KONFIG.TXT", Port("COM7 :9600:MUX0:1")}}, kWe, false, 16},
        StartCase{"SpaceBeforeSpeed", {{"KONFIG.TXT", Port("COM7: 9600:MUX0:1")}}, kWe, false, 16},
        StartCase{"LowerCaseWithSpacesAround", {{"KONFIG.TXT", Port("  com7:9600:mux0:1  ")}}, kWe, false, 62},
        StartCase{"CommentInPortField", {{"KONFIG.TXT", Port("COM7:9600:MUX0:1 ; kasa 1")}}, kWe, false, 62},
        StartCase{"FifthSubField", {{"KONFIG.TXT", Port("COM7:9600:MUX0:1:5")}}, kWe, false, 16},
        StartCase{"ThreeSubFields", {{"KONFIG.TXT", Port("COM7:9600:MUX0")}}, kWe, false, 16},
        StartCase{"Port0", {{"KONFIG.TXT", Port("COM0:9600:MUX0:1")}}, kWe, false, 16},
        StartCase{"Port256", {{"KONFIG.TXT", Port("COM256:9600:MUX0:1")}}, kWe, false, 16},
        StartCase{"NotCom", {{"KONFIG.TXT", Port("LPT1:9600:MUX0:1")}}, kWe, false, 16},
        StartCase{"HighestEverything", {{"KONFIG.TXT", Port("COM255:115200:MUX4:8")}}, kWe, false, 62},
        StartCase{"Speed0", {{"KONFIG.TXT", Port("COM7:0:MUX0:1")}}, kWe, false, 16},
        StartCase{"Speed115201", {{"KONFIG.TXT", Port("COM7:115201:MUX0:1")}}, kWe, false, 16},
        StartCase{"Kind5", {{"KONFIG.TXT", Port("COM7:9600:MUX5:1")}}, kWe, false, 16},
        StartCase{"KindMissing", {{"KONFIG.TXT", Port("COM7:9600:MUX:1")}}, kWe, false, 16},
        StartCase{"Kind0Channel2", {{"KONFIG.TXT", Port("COM7:9600:MUX0:2")}}, kWe, false, 16},
        StartCase{"Kind1Channel4", {{"KONFIG.TXT", Port("COM7:9600:MUX1:4")}}, kWe, false, 62},
        StartCase{"Kind1Channel5", {{"KONFIG.TXT", Port("COM7:9600:MUX1:5")}}, kWe, false, 16},
        StartCase{"Channel0", {{"KONFIG.TXT", Port("COM7:9600:MUX3:0")}}, kWe, false, 16},
        StartCase{"Kind3Channel9", {{"KONFIG.TXT", Port("COM7:9600:MUX3:9")}}, kWe, false, 16},
        StartCase{"NoLinkWord", {{"KONFIG.TXT", Konfig("COM7:9600:MUX0:1")}}, kWe, false, 16},
        StartCase{"LinkWord65536", {{"KONFIG.TXT", Konfig("COM7:9600:MUX0:1\t65536")}}, kWe, false, 16},
        StartCase{"LinkWordHex", {{"KONFIG.TXT", Konfig("COM7:9600:MUX0:1\t$FFFF")}}, kWe, false, 62},
        StartCase{"FramedWithoutIdentifier", {{"KONFIG.TXT", Port("COM7:9600:MUX2:3")}}, kWe, false, 16},
        StartCase{"FramedWithoutParameters", {{"KONFIG.TXT", Konfig("COM7:9600:MUX2:3\t0\tKASA1")}}, kWe, false, 16},
        StartCase{"Framed", {{"KONFIG.TXT", Konfig("COM7:9600:MUX2:3\t0\tKASA1\tp:ABCDEFGH:1:2:3")}}, kWe, false, 62},
        StartCase{"FramedPassword7", {{"KONFIG.TXT", Konfig("COM7:9600:MUX2:3\t0\tKASA1\tP:ABCDEFG:1:2:3")}}, kWe, false, 16},
        StartCase{"FramedPassword9", {{"KONFIG.TXT", Konfig("COM7:9600:MUX2:3\t0\tKASA1\tP:ABCDEFGHI:1:2:3")}}, kWe, false, 16},
        StartCase{"FramedLetterX", {{"KONFIG.TXT", Konfig("COM7:9600:MUX2:3\t0\tKASA1\tX:ABCDEFGH:1:2:3")}}, kWe, false, 16},
        StartCase{"FramedNumber65536", {{"KONFIG.TXT", Konfig("COM7:9600:MUX2:3\t0\tKASA1\tT:ABCDEFGH:1:65536:3")}}, kWe, false, 16},
        StartCase{"FramedLimit256", {{"KONFIG.TXT", Konfig("COM7:9600:MUX2:3\t0\tKASA1\tT:ABCDEFGH:1:2:256")}}, kWe, false, 16},
        StartCase{"FramedLimitMissing", {{"KONFIG.TXT", Konfig("COM7:9600:MUX2:3\t0\tKASA1\tT:ABCDEFGH:1:2")}}, kWe, false, 16}),
    [](const auto &p) { return std::string(p.param.name); });

// Faults inside the settings file all give 54. Thirteen lines are required and a fourteenth, the
// share mode, is optional, but when present it must be a data line and 3 is refused. Intervals end
// at 16777215, the largest value in 24 bits. Names may also come joined by semicolons in slot 1.
// The last case gives 2 instead: the settings name we.txt as a path, which makes the input's own
// name reserved.
INSTANTIATE_TEST_SUITE_P(
    Settings, StartTable,
    ::testing::Values(
        StartCase{"Missing", {}, kWeSer, false, 54},
        StartCase{"IsADirectory", {{"ser.txt", kKatalog}}, kWeSer, false, 54},
        StartCase{"ThirteenLines", {{"ser.txt", Ustawienia(DomyslneUstawienia())}}, kWeSer, false, 62},
        StartCase{"TwelveLines", {{"ser.txt", UstawieniaBezOstatniej()}}, kWeSer, false, 54},
        StartCase{"HeaderLineInTheWay", {{"ser.txt", "#\r\n" + Ustawienia(DomyslneUstawienia())}}, kWeSer, false, 54},
        StartCase{"LineEndNotBytes", {{"ser.txt", UstawieniaZ(1, "13:x")}}, kWeSer, false, 54},
        StartCase{"LineEndEmptyPart", {{"ser.txt", UstawieniaZ(1, "13::10")}}, kWeSer, false, 54},
        StartCase{"LineEndZeroByte", {{"ser.txt", UstawieniaZ(1, "13:0")}}, kWeSer, false, 54},
        StartCase{"LineEnd256", {{"ser.txt", UstawieniaZ(1, "256")}}, kWeSer, false, 54},
        StartCase{"LineEndMissing", {{"ser.txt", UstawieniaZ(1, "")}}, kWeSer, false, 54},
        StartCase{"PathMissing", {{"ser.txt", UstawieniaZ(4, "")}}, kWeSer, false, 54},
        StartCase{"MessageNumberAndIdentity", {{"ser.txt", UstawieniaZ(7, "49152:17")}}, kWeSer, false, 62},
        StartCase{"IdentityNotANumber", {{"ser.txt", UstawieniaZ(7, "49152:x")}}, kWeSer, false, 54},
        StartCase{"TraceSwitch2", {{"ser.txt", UstawieniaZ(8, "2")}}, kWeSer, false, 54},
        StartCase{"Interval16777215", {{"ser.txt", UstawieniaZ(11, "16777215")}}, kWeSer, false, 62},
        StartCase{"Interval16777216", {{"ser.txt", UstawieniaZ(11, "16777216")}}, kWeSer, false, 54},
        StartCase{"ShareMode2", {{"ser.txt", Ustawienia(DomyslneUstawienia()) + "$2\r\n"}}, kWeSer, false, 62},
        StartCase{"ShareMode3", {{"ser.txt", Ustawienia(DomyslneUstawienia()) + "$3\r\n"}}, kWeSer, false, 54},
        StartCase{"ShareModeHeaderLine", {{"ser.txt", Ustawienia(DomyslneUstawienia()) + "#2\r\n"}}, kWeSer, false, 54},
        StartCase{"OverlongLine", {{"ser.txt", UstawieniaZ(5, kDluga)}}, kWeSer, false, 54},
        StartCase{"JoinedInSlot1", {{"ser.txt", Ustawienia(DomyslneUstawienia())}}, {"drv", "we.txt;ser.txt"}, false, 62},
        StartCase{"JoinedInSlot1Used", {}, {"drv", "we.txt;ser.txt"}, false, 54},
        StartCase{"ThreeJoinedInSlot1", {{"ser.txt", Ustawienia(DomyslneUstawienia())}}, {"drv", "we.txt;wy.txt;ser.txt"}, true, 62},
        StartCase{"InputNamedAsAPathOfTheSettings", {{"ser.txt", UstawieniaZ(5, "we.txt")}}, kWeSer, false, 2}),
    [](const auto &p) { return std::string(p.param.name); });

// ---- What a start-up fixes --------------------------------------------------------

using StartTest = DriverRunTest;

TEST_F(StartTest, SettingsFileFillsPathsLinkAndLineEnd) {
  Write("ser.txt", Ustawienia({"10", "k.txt", "r.txt", "c.txt", "m.txt", "b.txt", "49152:17", "1", "1", "0", "3",
                               "$10", "0x20", "1"}));
  // The reset comes before the slots are filled and the slots before UstalenieNazwPlikow, which
  // takes the names from them.
  ZerowanieStanuSterownika();
  std::strcpy(Sloty[0], "drv");
  std::strcpy(Sloty[1], "we.txt");
  std::strcpy(Sloty[2], "ser.txt");
  UstalenieNazwPlikow();
  ASSERT_EQ(KodWyniku, 0);
  EXPECT_STREQ(KoniecLinii, "\n");
  const char *sciezki[] = {"k.txt", "r.txt", "c.txt", "m.txt", "b.txt"};
  // Each path from the settings is also reserved under the same index, in place of the built-in
  // name.
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(Sciezki[i], sciezki[i]);
    EXPECT_STREQ(NazwyZastrzezone[i], sciezki[i]);
  }
  EXPECT_EQ(NumerKomunikatuUstawien, 49152u);
  EXPECT_EQ(IdSterownikaUstawien, 17u);
  EXPECT_TRUE(SladWlaczony);
  EXPECT_TRUE(StartWstrzymany);
  EXPECT_FALSE(NazywaniePlikuWRaporcie);
  EXPECT_EQ(InterwalLicznika, 3u);
  EXPECT_EQ(InterwalLinii, 16u);
  EXPECT_EQ(InterwalLiniiWyjscia, 32u);
  EXPECT_EQ(WspoldzielenieWyjscia, 1);
  EXPECT_NE(UchwytUstawien, -1) << "the settings file stays open until the report";
}

TEST_F(StartTest, ThirteenSettingsLinesGiveShareMode0) {
  Write("ser.txt", Ustawienia(DomyslneUstawienia()));
  ZerowanieStanuSterownika();
  std::strcpy(Sloty[1], "we.txt");
  std::strcpy(Sloty[2], "ser.txt");
  // Set to another mode after the reset, so that the expected value can only come from the name
  // step and not from a variable left untouched.
  WspoldzielenieWyjscia = WspoldzielenieCalkowite;
  UstalenieNazwPlikow();
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(WspoldzielenieWyjscia, WspoldzielenieBrak);
}

TEST_F(StartTest, BadSettingsLeaveTheLineEnd) {
  std::vector<std::string> pola = DomyslneUstawienia();
  pola[0] = "10";
  pola[12] = "x";
  Write("ser.txt", Ustawienia(pola));
  Start(kWeSer);
  EXPECT_EQ(KodWyniku, 54);
  EXPECT_STREQ(KoniecLinii, "\r\n");
}

// The same LF configuration line gives 16 under the default line end; reaching 62 here shows that
// KONFIG.TXT and we.txt were split at LF.
TEST_F(StartTest, LineEndOfTheSettingsReadsTheRunsFiles) {
  std::vector<std::string> pola = DomyslneUstawienia();
  pola[0] = "10";
  Write("ser.txt", Ustawienia(pola));
  Write("KONFIG.TXT", "$1\tCOM7:9600:MUX0:1\t0\n");
  Write("we.txt", "#1\n#\n#\n");
  Start(kWeSer);
  EXPECT_EQ(KodWyniku, 62);
  RaportKoncowy();
  EXPECT_EQ(Read("RAPORT.TXT").substr(0, 1), "#");
  EXPECT_NE(Read("RAPORT.TXT").find("\n#62\n"), std::string::npos) << "the report is written with the line end too";
}

// The directory is everything up to the last separator, whether slash or backslash, and is copied
// as written. The directories need not exist, since the name step only composes the paths.
TEST_F(StartTest, PathsBesideTheInputFileKeepTheirCase) {
  struct {
    const char *input, *config;
  } const cases[] = {
      {"Dane/Sklep/we.txt", "Dane/Sklep/KONFIG.TXT"},
      {"C:\\DANE\\WE.TXT", "C:\\DANE\\KONFIG.TXT"},
      {"dane\\x/we.txt", "dane\\x/KONFIG.TXT"},
      {"we.txt", "KONFIG.TXT"},
  };
  for (const auto &c : cases) {
    // Each pass starts from a clean state, so paths composed for the previous input cannot satisfy
    // the checks of this one.
    ZerowanieStanuSterownika();
    std::strcpy(Sloty[1], c.input);
    UstalenieNazwPlikow();
    EXPECT_EQ(KodWyniku, 0);
    EXPECT_STREQ(Sciezki[SciezkaKonfiguracji], c.config) << c.input;
    std::string katalog = std::string(c.config).substr(0, std::strlen(c.config) - std::strlen("KONFIG.TXT"));
    EXPECT_EQ(std::string(Sciezki[SciezkaBufora]), katalog + "ECRTBUF.TXT");
  }
  // The program's own KONFIG.TXT in the current directory wins.
  Write("KONFIG.TXT", kKonfig);
  ZerowanieStanuSterownika();
  std::strcpy(Sloty[1], "Dane/we.txt");
  UstalenieNazwPlikow();
  EXPECT_STREQ(Sciezki[SciezkaKonfiguracji], "KONFIG.TXT");
  // The choice holds for the whole set of paths: the test wrote only KONFIG.TXT to the current
  // directory, yet the report moves there as well.
  EXPECT_STREQ(Sciezki[SciezkaRaportu], "RAPORT.TXT");
}

// The missing input name is not an error of this step, which leaves the code at 0; the full
// start-up in the table ends with 1 for it.
TEST_F(StartTest, WithoutInputNameThePathsAreBareAndNothingIsReserved) {
  Write("ser.txt", Ustawienia(DomyslneUstawienia()));
  ZerowanieStanuSterownika();
  std::strcpy(Sloty[2], "ser.txt");
  UstalenieNazwPlikow();
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_STREQ(Sciezki[SciezkaKomentarzy], "KOMENT.TXT");
  EXPECT_STREQ(NazwyZastrzezone[SciezkaKomentarzy], "");
  EXPECT_EQ(UchwytUstawien, -1) << "the settings file is not read";
}

// The directory with its slash takes 245 characters, so KONFIG.TXT, 10 more, just reaches the
// limit of 255. The longer name of SciezkaModkonf goes past it, and the path is left empty so that
// no wrong file can be opened under a shortened name.
TEST_F(StartTest, AnOverlongDirectoryGivesNoPath) {
  const std::string katalog = std::string(244, 'd') + "/";
  ZerowanieStanuSterownika();
  std::strcpy(Sloty[1], (katalog + "we.txt").c_str());
  UstalenieNazwPlikow();
  EXPECT_EQ(std::string(Sciezki[SciezkaKonfiguracji]), katalog + "KONFIG.TXT") << "255 characters";
  EXPECT_STREQ(Sciezki[SciezkaModkonf], "") << "not a name cut short";
}

// The line of register 2 comes first and differs in each setting, so taking the wrong line would
// show. The link word $1234 is hexadecimal, and a line without an identifier gets the default
// text.
TEST_F(StartTest, PortSettingsOfTheDirectLine) {
  Write("KONFIG.TXT", "$2\tCOM9:4800:MUX0:1\t1\r\n$1\tcom12:2400:mux1:4\t$1234\r\n");
  Write("we.txt", kWejscie);
  Start(kWe);
  EXPECT_EQ(KodWyniku, 62);
  EXPECT_EQ(NumerPortu, 12u);
  EXPECT_EQ(PredkoscLinii, 2400u);
  EXPECT_EQ(RodzajMultipleksera, 1);
  EXPECT_EQ(KanalLinii, 4);
  EXPECT_EQ(SlowoLacza, 0x1234);
  EXPECT_FALSE(TrybRamkowy);
  EXPECT_STREQ(TekstyNaglowka[2], "Zumra (identyfikator domyslny)");
}

// Kind 2 switches to framed mode: the line itself runs at 19200, while the 9600 of the
// configuration is kept apart in PredkoscZadana. The lower-case p is accepted, and the header text
// repeats the parameters as they were written.
TEST_F(StartTest, FramedLineRunsAt19200OnItsChannel) {
  Write("KONFIG.TXT", "$1\tCOM7:9600:MUX2:3\t77\tKASA-01\tp:ABCDEFGH:1:2:9\r\n");
  Write("we.txt", kWejscie);
  Start(kWe);
  EXPECT_EQ(KodWyniku, 62);
  EXPECT_TRUE(TrybRamkowy);
  EXPECT_EQ(PredkoscLinii, 19200u);
  EXPECT_EQ(PredkoscZadana, 9600u);
  EXPECT_EQ(KanalMultipleksera, 3);
  EXPECT_EQ(KanalLinii, 3);
  EXPECT_STREQ(HasloMultipleksera, "ABCDEFGH");
  EXPECT_EQ(LimitPowtorzen, 9);
  EXPECT_EQ(SlowoLacza, 77);
  EXPECT_STREQ(TekstyNaglowka[2], "KASA-01 (identyfikator z pliku KONFIG.TXT)\tp:ABCDEFGH:1:2:9");
}

TEST_F(StartTest, HeaderTextsLeadTheOutputFile) {
  Write("KONFIG.TXT", "$1\tCOM7:9600:MUX0:1\t5\tKASA-01\r\n");
  Write("we.txt", kWejscie);
  // An output whose last line a run cut short (its line end, or the LF of it) gets the
  // header on lines of its own.
  for (const char *stare : {"stare\r\n", "stare", "stare\r"}) {
    // Rewritten in each pass, so the four lines expected are always one old line and three header
    // lines, whatever the pass before appended.
    Write("wy.txt", stare);
    Start(kWeWy, {.wyjscie = true, .nadpisywanie = false});
    EXPECT_EQ(KodWyniku, 62);
    std::vector<std::string> lines = Lines("wy.txt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "stare") << "appended unless the driver overwrites";
    // Date and time are matched by their form only, as they come from the clock.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("#1\tCOM7:9600:MUX0:1\t5\t20[0-9]{2}\\.[01][0-9]\\.[0-3][0-9]\t"
                                                      "[0-2][0-9]:[0-5][0-9]\tdrv\tWIN 8\\.53\twe\\.txt\twy\\.txt")))
        << lines[1];
    EXPECT_EQ(lines[2], "#");
    EXPECT_EQ(lines[3], "#KASA-01 (identyfikator z pliku KONFIG.TXT)");
    // Ends this run before the next pass rewrites the output and starts again.
    RaportKoncowy();
  }

  Start(kWeWy, {.wyjscie = true, .nadpisywanie = true});
  EXPECT_EQ(KodWyniku, 62);
  EXPECT_EQ(Lines("wy.txt").size(), 3u) << "overwritten";
}

// When the type is to be read, the third header text depends on the device, so the header is held
// back. The port does not open here, no device answers, and the output stays empty.
TEST_F(StartTest, HeaderTextsWaitForTheDeviceWhenItsTypeIsRead) {
  Write("KONFIG.TXT", kKonfig);
  Write("we.txt", kWejscie);
  ZerowanieStanuSterownika();
  std::strcpy(Sloty[1], "we.txt");
  std::strcpy(Sloty[2], "wy.txt");
  UzywaPlikuWyjscia = OdczytTypuNaStarcie = true;
  UstalenieNazwPlikow();
  StartSterownika();
  EXPECT_EQ(KodWyniku, 62);
  EXPECT_EQ(Read("wy.txt"), "");
}

// Either name alone is short enough for a file, but the two together push the first header line
// past 255 characters. It must be cut, not refused, and the two lines after it must still follow.
TEST_F(StartTest, LongNamesStillGiveAHeaderThatIsWritten) {
  std::string we = std::string(200, 'w'), wy = std::string(200, 'y');
  Write("KONFIG.TXT", kKonfig);
  Write(we, kWejscie);
  Start({"drv", we, wy}, {.wyjscie = true, .nadpisywanie = false});
  EXPECT_EQ(KodWyniku, 62);
  std::vector<std::string> lines = Lines(wy);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 255u) << "cut to one line of the line-file layer";
}

TEST_F(StartTest, FailedHeaderWriteIs17) {
  Write("KONFIG.TXT", kKonfig);
  Write("we.txt", kWejscie);
  // The lambda captures nothing and reads the global handle at the moment of each write, which
  // matters because the output is opened only inside Start. Other handles get -1, so the failure
  // is tied to the output.
  HakZapisu = [](int handle, uint32_t) -> long { return handle == UchwytPlikuWyjscia ? 3 : -1; };
  Start(kWeWy, {.wyjscie = true, .nadpisywanie = false});
  // The hook is global: it is removed before the checks, so that a failed one cannot leave it to
  // later tests and the report below is written without it.
  HakZapisu = nullptr;
  EXPECT_EQ(KodWyniku, 17);
  RaportKoncowy();
  EXPECT_EQ(ResultLine(), "17\t; (wy.txt)");
}

// The settings file is missing, so the name step fails. The input and configuration are good, and
// the handles still at -1 show that the later step did not even try them.
TEST_F(StartTest, StartDoesNothingAfterAFailedNameStep) {
  Write("KONFIG.TXT", kKonfig);
  Write("we.txt", kWejscie);
  Start(kWeSer);
  EXPECT_EQ(KodWyniku, 54);
  EXPECT_EQ(UchwytWejscia, -1);
  EXPECT_EQ(UchwytRaportu, -1);
}

// ---- Against a simulated register ----------------------------------------------

class RegisterStartTest : public DriverRunTest {
 protected:
  // The base comes first because it prepares what the rest builds on. The register has to be in
  // place before a test starts the driver, or the start would end with 62 as in the tables above.
  void SetUp() override {
    DriverRunTest::SetUp();
    RegisterOnCom7();
    Write("KONFIG.TXT", kKonfig);
    Write("we.txt", kWejscie);
  }
};

TEST_F(RegisterStartTest, ARunThatReachesTheRegisterReportsSuccessAndReleasesThePort) {
  Start(kWeWy, {.wyjscie = true, .nadpisywanie = false});
  ASSERT_EQ(KodWyniku, 0);
  EXPECT_TRUE(PortOtwarty);
  EXPECT_EQ(NumerPortu, 7u);
  RaportKoncowy();
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(ResultLine(), "0\t; program zakonczony bezblednie");
  std::vector<std::string> raport = Lines("RAPORT.TXT");
  // This line carries the date and time, so the two agree even across a change of minute only
  // because the text is made once for the run.
  EXPECT_EQ(raport[0], Lines("wy.txt")[0]) << "the run's description heads both";
  EXPECT_EQ(raport[2], "#Zumra (identyfikator domyslny)");
  EXPECT_FALSE(PortOtwarty);
  EXPECT_FALSE(LaczeOtwarte());
}

// Normally the report releases the port, as the test before shows. With the setting on it stays
// open past the report, and turning the setting off releases it at once, with no further call.
TEST_F(RegisterStartTest, APortToStayOpenOutlivesTheReportUntilReleased) {
  Start(kWe);
  ASSERT_EQ(KodWyniku, 0);
  UstawieniePozostawiacOtwartyPortSzeregowy(true);
  EXPECT_TRUE(LaczeOtwarte());
  // Opening a port that is already open must leave it open.
  OtwarciePortu();
  EXPECT_TRUE(PortOtwarty);
  RaportKoncowy();
  EXPECT_TRUE(PortOtwarty);
  EXPECT_TRUE(LaczeOtwarte());
  UstawieniePozostawiacOtwartyPortSzeregowy(false);
  EXPECT_FALSE(PortOtwarty);
  EXPECT_FALSE(LaczeOtwarte());
}

// The port settings read at the start survive the release, so OtwarciePortu needs no new start-up.
// The driver's own flag and the state of the link are checked side by side because they must
// agree.
TEST_F(RegisterStartTest, ReleasedAndOpenedAgain) {
  Start(kWe);
  ASSERT_EQ(KodWyniku, 0);
  ZwolnieniePortu();
  EXPECT_FALSE(LaczeOtwarte());
  OtwarciePortu();
  EXPECT_TRUE(PortOtwarty);
  EXPECT_TRUE(LaczeOtwarte());
}

// The device readings of the profile, steps 8 and 9.
struct DeviceCase {
  const char *name;
  std::string kasa;  // register file statements after the common ones
  // What the start reads from the device, the type and the number, then whether the number is
  // compared with the one in the input header, and whether a mismatch counts as an error.
  bool typ, numer, weryfikacja, sygnalizowanie;
  uint8_t code;
  // Compared as a prefix, so a case may stop after the fields it cares about.
  std::string bufor;  // ECRTBUF.TXT afterwards; "" when it must not exist
};

class DeviceStartTable : public RegisterStartTest, public ::testing::WithParamInterface<DeviceCase> {};

// The steps are called one by one so that each switch can be set on its own. The switches follow
// the reset, which could otherwise undo them, and precede StartSterownika, which acts on them.
TEST_P(DeviceStartTable, ReadsWhatTheProfileAsks) {
  const DeviceCase &c = GetParam();
  Write("kasa.txt", "version 3\nletter B\nidentifier \"ZUM04511873\"\nspeed 9600\n" + c.kasa);
  ZerowanieStanuSterownika();
  std::strcpy(Sloty[0], "drv");
  std::strcpy(Sloty[1], "we.txt");
  std::strcpy(Sloty[2], "wy.txt");
  UzywaPlikuWyjscia = true;
  OdczytTypuNaStarcie = c.typ;
  OdczytNumeruNaStarcie = c.numer;
  WeryfikacjaNumeru = c.weryfikacja;
  SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia(c.sygnalizowanie);
  UstalenieNazwPlikow();
  StartSterownika();
  EXPECT_EQ(KodWyniku, c.code);
  if (c.bufor.empty())
    EXPECT_FALSE(fs::exists("ECRTBUF.TXT"));
  else
    EXPECT_EQ(Read("ECRTBUF.TXT").substr(0, c.bufor.size()), c.bufor);
  // The output is headed by the run and the device also when identification fails.
  std::vector<std::string> wy = Lines("wy.txt");
  ASSERT_EQ(wy.size(), 3u);
  // Compared with the driver's own texts, since they depend on the clock and on what the device
  // answered.
  EXPECT_EQ(wy[0], std::string("#") + TekstyNaglowka[0]);
  EXPECT_EQ(wy[2], std::string("#") + TekstyNaglowka[2]);
  RaportKoncowy();
  EXPECT_EQ(ResultLine()->substr(0, ResultLine()->find('\t')), std::to_string(c.code));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceStartTable,
    ::testing::Values(
        DeviceCase{"TypeOnly", "type 0x16\nnumber 01\n", true, false, false, true, 0, "$ZUM04511873\txx\t22\t"},
        DeviceCase{"TypeAndNumber", "type 0x16\nnumber 01\n", true, true, true, true, 0, "$ZUM04511873\t01\t22\t"},
        // Without the type there is no device line to note.
        DeviceCase{"NumberOnly", "type 0x16\nnumber 01\n", false, true, true, true, 0, ""},
        DeviceCase{"OtherNumber", "type 0x16\nnumber 07\n", true, true, true, true, 22, "$ZUM04511873\t07\t22\t"},
        DeviceCase{"OtherNumberUnchecked", "type 0x16\nnumber 07\n", true, true, false, true, 0, "$ZUM04511873\t07\t"},
        DeviceCase{"OtherNumberNotSignalled", "type 0x16\nnumber 07\n", true, true, true, false, 0, "$ZUM04511873\t07\t"},
        DeviceCase{"PriceCheckerNotNoted", "type 0x27\nnumber 01\n", true, true, true, true, 0, ""},
        DeviceCase{"TypeRefused", "type 0x16\nnumber 01\ncommand 0xFE answer=0x99 data=0 reply=\n", true, true, true,
                   true, 23, ""}),
    [](const auto &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace driver_test
