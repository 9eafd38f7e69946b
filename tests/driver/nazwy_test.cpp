// Names written with "\" between directories: every file of a run opens, and the name
// stays as written in the report, the header texts and the name checks. Each run also
// proves that no file whose name holds a "\" was made.
#include <string>
#include <utility>
#include <vector>

#include "driver/nazwy.h"
#include "driver/urzadzenie.h"
#include "run_fixture.h"

namespace driver_test {
namespace {

// A comment file with the texts of results 6, 7 and 62.
std::string Komentarze() {
  std::string s;
  for (int n = 1; n <= 62; ++n) {
    const char *tekst = n == 6 ? "brak we" : n == 7 ? "brak konf" : n == 62 ? "port" : "";
    s += std::to_string(n) + "\t" + tekst + "\r\n";
  }
  return s;
}

// Settings whose paths all lie in directories named with "\".
std::string UstawieniaZKatalogami(const std::string &konfiguracja = "kon\\KONFIG.TXT") {
  std::vector<std::string> pola = DomyslneUstawienia();
  pola[1] = konfiguracja;
  pola[2] = "rap\\R.TXT";
  pola[3] = "kom\\K.TXT";
  pola[5] = "buf\\ECRTBUF.TXT";
  return Ustawienia(pola);
}

using Pliki = std::vector<std::pair<std::string, std::string>>;

// The files beside an input file in sub/, found by the directory of slot 1.
const Pliki kObokWejscia = {{"sub/we.txt", kWejscie}, {"sub/KONFIG.TXT", kKonfig}, {"sub/KOMENT.TXT", Komentarze()}};
// The files that UstawieniaZKatalogami names.
const Pliki kZUstawien = {{"we.txt", kWejscie},
                          {"ust/ser.txt", UstawieniaZKatalogami()},
                          {"kon/KONFIG.TXT", kKonfig},
                          {"kom/K.TXT", Komentarze()},
                          {"rap/.", ""}};

struct NameCase {
  const char *name;
  Pliki files;
  std::vector<std::string> slots;
  bool output;
  std::string report;  // where the report is found, written with "/"
  std::string line;    // its result line
};

class BackslashTable : public DriverRunTest, public ::testing::WithParamInterface<NameCase> {
 protected:
  // Any name under the run's directory that holds a "\": a file made by a name that
  // Linux did not read as a path.
  std::vector<std::string> NamesWithBackslash() const {
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(dir_))
      if (e.path().filename().string().find('\\') != std::string::npos) found.push_back(e.path().string());
    return found;
  }
};

TEST_P(BackslashTable, OpensEveryFileAndNamesItAsWritten) {
  const NameCase &c = GetParam();
  for (const auto &[name, bytes] : c.files) {
    if (name.ends_with("/."))
      fs::create_directories(name);
    else
      Write(name, bytes);
  }
  Start(c.slots, {.wyjscie = c.output, .nadpisywanie = false});
  RaportKoncowy();
  EXPECT_EQ(ResultLine(c.report), c.line);
  EXPECT_EQ(NamesWithBackslash(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackslashTable,
    ::testing::Values(
        NameCase{"JoinedInSlot1", kObokWejscia, {"drv", "sub\\we.txt;sub\\wy.txt"}, true, "sub/RAPORT.TXT", "62\t; port"},
        NameCase{"TwoSlots", kObokWejscia, {"drv", "sub\\we.txt", "sub\\wy.txt"}, true, "sub/RAPORT.TXT", "62\t; port"},
        NameCase{"BothSeparators", kObokWejscia, {"drv", "sub\\we.txt;sub/wy.txt"}, true, "sub/RAPORT.TXT", "62\t; port"},
        NameCase{"InputMissing", kObokWejscia, {"drv", "sub\\brak.txt"}, false, "sub/RAPORT.TXT",
                 "6\t; brak we (sub\\brak.txt)"},
        NameCase{"InputReservedAsWritten", kObokWejscia, {"drv", "sub\\konfig.txt"}, false, "sub/RAPORT.TXT",
                 "2\t; (sub\\konfig.txt)"},
        NameCase{"SettingsJoinedInSlot1", kZUstawien, {"drv", "we.txt;ust\\ser.txt"}, false, "rap/R.TXT", "62\t; port"},
        NameCase{"SettingsInTheirSlot", kZUstawien, {"drv", "we.txt", "wy.txt", "ust\\ser.txt"}, true, "rap/R.TXT",
                 "62\t; port"},
        NameCase{"ConfigurationMissing",
                 {{"we.txt", kWejscie},
                  {"ust/ser.txt", UstawieniaZKatalogami("kon\\BRAK.TXT")},
                  {"kom/K.TXT", Komentarze()},
                  {"rap/.", ""}},
                 {"drv", "we.txt;ust\\ser.txt"},
                 false,
                 "rap/R.TXT",
                 "7\t; brak konf (kon\\BRAK.TXT)"}),
    [](const auto &p) { return std::string(p.param.name); });

using BackslashTest = DriverRunTest;

TEST_F(BackslashTest, TheArchiveCopiesEachFileAndTheHeaderNamesThemAsWritten) {
  fs::create_directory("$$$");
  fs::create_directory("rap");
  Write("sub/we.txt", kWejscie);
  Write("ust/ser.txt", UstawieniaZKatalogami());
  Write("kon/KONFIG.TXT", kKonfig);
  Start({"drv", "sub\\we.txt;sub\\wy.txt;ust\\ser.txt"}, {.wyjscie = true, .nadpisywanie = false});
  ASSERT_EQ(KodWyniku, 62);
  RaportKoncowy();
  std::vector<std::string> wy = Lines("sub/wy.txt");
  ASSERT_FALSE(wy.empty());
  EXPECT_TRUE(wy[0].ends_with("\tsub\\we.txt\tsub\\wy.txt")) << wy[0];
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"IN", "sub/we.txt"}, {"OUT", "sub/wy.txt"}, {"RAP", "rap/R.TXT"}, {"KON", "kon/KONFIG.TXT"}, {"SER", "ust/ser.txt"}};
  for (const auto &[ext, source] : entries) {
    std::vector<std::string> copy = Lines("$$$/we." + ext), src = Lines(source);
    ASSERT_EQ(copy.size(), src.size() + 1) << ext;
    EXPECT_EQ(std::vector<std::string>(copy.begin() + 1, copy.end()), src) << ext;
  }
}

// The line-file layer gives the output and the buffer file their share modes by the name
// that the open is called with: it must know them by the name as opened.
TEST_F(BackslashTest, TheOutputKeepsItsShareMode) {
  struct {
    const char *share;
    bool others_read;
  } const cases[] = {{"0", false}, {"2", true}};
  Write("we.txt", kWejscie);
  Write("KONFIG.TXT", kKonfig);
  fs::create_directory("sub");
  for (const auto &c : cases) {
    Write("ser.txt", Ustawienia(DomyslneUstawienia()) + "$" + c.share + "\r\n");
    Start({"drv", "we.txt", "sub\\wy.txt", "ser.txt"}, {.wyjscie = true, .nadpisywanie = false});
    ASSERT_NE(UchwytPlikuWyjscia, -1) << c.share;
    int inny = -1;
    EXPECT_EQ(OtwartoPlik(&inny, "sub/wy.txt", TrybOdczyt), c.others_read) << c.share;
    ZamknieciePliku(&inny);
  }
}

class BackslashRegisterTest : public DriverRunTest {
 protected:
  void SetUp() override {
    DriverRunTest::SetUp();
    Write("kasa.txt", "type 0x16\nidentifier \"ZUM04511873\"\nnumber 01\nspeed 9600\n");
    setenv("MORVIDT_COM7", ("sim:register:" + (dir_ / "kasa.txt").string()).c_str(), 1);
    Write("we.txt", kWejscie);
    Write("ust/ser.txt", UstawieniaZKatalogami());
    Write("kon/KONFIG.TXT", kKonfig);
    Write("buf/ECRTBUF.TXT", "");
    fs::create_directory("rap");
  }

  void Run() {
    ZerowanieStanuSterownika();
    std::strcpy(Sloty[0], "drv");
    std::strcpy(Sloty[1], "we.txt;ust\\ser.txt");
    OdczytTypuNaStarcie = true;
    UstalenieNazwPlikow();
    // Another driver has the buffer file open, as drivers sharing it may.
    int inny = -1;
    ASSERT_TRUE(OtwartoPlik(&inny, "buf/ECRTBUF.TXT", TrybOdczyt));
    StartSterownika();
    ZamknieciePliku(&inny);
  }
};

TEST_F(BackslashRegisterTest, TheBufferFileIsSharedAndNamedAsWritten) {
  Run();
  ASSERT_EQ(KodWyniku, 0);
  EXPECT_TRUE(Read("buf/ECRTBUF.TXT").starts_with("$ZUM04511873\txx\t22\t"));
  ZwolnieniePortu();
  Run();
  ASSERT_EQ(KodWyniku, 0);
  EXPECT_TRUE(UrzadzenieZnalezioneWBuforze);
  EXPECT_NE(std::string(TekstyNaglowka[2]).find("i pliku buf\\ECRTBUF.TXT)"), std::string::npos) << TekstyNaglowka[2];
  ZwolnieniePortu();
}

TEST(NazwaDoOtwarcia, ReadsEveryBackslashAsSlash) {
  const std::pair<const char *, const char *> cases[] = {
      {"a\\b\\c.txt", "a/b/c.txt"}, {"a/b\\c", "a/b/c"}, {"\\\\", "//"}, {"we.txt", "we.txt"}, {"", ""}, {nullptr, ""}};
  for (const auto &[nazwa, oczekiwana] : cases) EXPECT_STREQ(TNazwaDoOtwarcia(nazwa), oczekiwana) << (nazwa ? nazwa : "null");
  const std::string dluga(256, '\\');
  EXPECT_STREQ(TNazwaDoOtwarcia(dluga.c_str()), "") << "a name past 255 characters opens nothing";
  char wlasna[RozmiarNapisu] = "x\\y";
  ZamianaNaNazweDoOtwarcia(wlasna, wlasna);
  EXPECT_STREQ(wlasna, "x/y");
}

}  // namespace
}  // namespace driver_test
