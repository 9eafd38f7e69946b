// Names written with "\" between directories: every file of a run opens, and the name
// stays as written in the report, the header texts and the name checks. Each run also
// proves that no file whose name holds a "\" was made.
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/nazwy.h"
#include "driver/urzadzenie.h"
#include "run_fixture.h"
#include "tests/common/tempdir.h"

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
    RegisterOnCom7();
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

// ---- Names that alias a file of the run ---------------------------------------------

// The files of a run under sub/, named by a settings file; each holds bytes of its own.
class AliasTest : public DriverRunTest {
 protected:
  const std::vector<std::string> kZastrzezone = {"KONFIG.TXT", "RAPORT.TXT", "KOMENT.TXT", "MODKONF.TXT",
                                                 "ECRTBUF.TXT"};

  void Files(const std::string &share) {
    std::vector<std::string> pola = DomyslneUstawienia();
    for (size_t i = 0; i < kZastrzezone.size(); ++i) pola[i + 1] = "sub/" + kZastrzezone[i];
    pola.push_back(share);
    Write("ser.txt", Ustawienia(pola));
    Write("sub/we.txt", kWejscie);
    Write("sub/KONFIG.TXT", kKonfig);
    Write("sub/RAPORT.TXT", "#old report\r\n");
    Write("sub/KOMENT.TXT", "1\tkoment\r\n");
    Write("sub/MODKONF.TXT", "$modkonf\r\n");
    Write("sub/ECRTBUF.TXT", "$ZUM04511873\txx\t22\tWilga\t?????\tI\t03\tWilga I gen. ver. 03\r\n");
  }

  // Every file of the run's directory (a link as what it names) with its bytes; the
  // report, under whatever name, left out.
  std::vector<std::pair<std::string, std::string>> Snapshot() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &e : fs::recursive_directory_iterator(dir_)) {
      const std::string name = e.path().lexically_relative(dir_).string();
      if (e.is_regular_file() && !fs::equivalent(e.path(), dir_ / "sub/RAPORT.TXT"))
        files.emplace_back(name, Read(name));
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

// Each way of writing another name for a file: the name as the check gets it, made
// ready (a link made) in the run's directory.
struct Alias {
  const char *name;
  std::string (*make)(const std::string &target);  // target: "sub/X"
};

const Alias kAliases[] = {
    {"Backslash", [](const std::string &t) { return "sub\\" + t.substr(4); }},
    {"DotSlash", [](const std::string &t) { return "./" + t; }},
    {"DoubledSlash", [](const std::string &t) { return "sub//" + t.substr(4); }},
    {"DotDot", [](const std::string &t) { return "sub/../" + t; }},
    {"SymbolicLink",
     [](const std::string &t) {
       const std::string link = "sym-" + t.substr(4);
       fs::remove(link);
       fs::create_symlink(t, link);
       return link;
     }},
    {"HardLink",
     [](const std::string &t) {
       const std::string link = "hard-" + t.substr(4);
       fs::remove(link);
       if (fs::exists(t)) fs::create_hard_link(t, link);
       return link;
     }},
};

// Names that alias a reserved file or each other end with the number of their check,
// and no file but the report is touched: nothing is opened for writing before the
// checks pass, whatever the share mode.
TEST_F(AliasTest, EveryAliasIsCaughtByItsCheckAndNoFileChanges) {
  for (const char *share : {"0", "2"}) {
    Files(share);
    for (const Alias &a : kAliases) {
      struct Case {
        std::string we, wy;
        uint8_t code;
      };
      std::vector<Case> cases;
      for (const std::string &z : kZastrzezone) {
        const std::string t = "sub/" + z;
        cases.push_back({a.make(t), "wy.txt", Wynik::ZastrzezonaNazwaWe});
        cases.push_back({"sub/we.txt", a.make(t), Wynik::ZastrzezonaNazwaWy});
      }
      cases.push_back({a.make("sub/we.txt"), "sub/we.txt", Wynik::JednakoweNazwyWeWy});
      cases.push_back({"sub/we.txt", a.make("sub/we.txt"), Wynik::JednakoweNazwyWeWy});
      for (const Case &c : cases) {
        SCOPED_TRACE(std::string(a.name) + " share " + share + ": " + c.we + " " + c.wy);
        const auto before = Snapshot();
        Start({"drv", c.we, c.wy, "ser.txt"}, {.wyjscie = true, .nadpisywanie = true});
        EXPECT_EQ(KodWyniku, c.code);
        RaportKoncowy();
        EXPECT_EQ(Snapshot(), before);
        std::optional<std::string> wynik = ResultLine("sub/RAPORT.TXT");
        ASSERT_TRUE(wynik);
        EXPECT_EQ(wynik->substr(0, wynik->find('\t')), std::to_string(c.code));
      }
    }
  }
}

// A name of a file that does not exist yet is compared by the place it would be
// created: the output may not create a reserved file that is missing, through any
// spelling or a dangling link, and a new name elsewhere is no alias.
TEST_F(AliasTest, NamesOfFilesNotThereYet) {
  Files("0");
  fs::remove("sub/MODKONF.TXT");
  fs::create_symlink("sub/MODKONF.TXT", "dangling");
  const struct {
    const char *wy;
    uint8_t code;
  } cases[] = {
      {"./sub/modkonf.txt", Wynik::ZastrzezonaNazwaWy},
      {"sub\\..\\sub\\MODKONF.TXT", Wynik::ZastrzezonaNazwaWy},
      {"dangling", Wynik::ZastrzezonaNazwaWy},
      {"sub/nowy.txt", Wynik::PortKasyNieOtwarty},
      {"sub/../wy.txt", Wynik::PortKasyNieOtwarty},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.wy);
    Start({"drv", "sub/we.txt", c.wy, "ser.txt"}, {.wyjscie = true, .nadpisywanie = true});
    EXPECT_EQ(KodWyniku, c.code);
    RaportKoncowy();
    EXPECT_FALSE(fs::exists("sub/MODKONF.TXT"));
  }
}

TEST(JedenPlik, ComparesFilesNotSpellings) {
  testcommon::TempDir katalog("jeden-plik");
  ASSERT_FALSE(katalog.Path().empty());
  const std::string d = katalog.Path();
  fs::create_directory(d + "/a");
  std::ofstream(d + "/a/x.txt") << "x";
  const struct {
    std::string a, b;
    bool anyCase, same;
  } cases[] = {
      {d + "/a/x.txt", d + "\\a\\x.txt", false, true},
      {d + "/a/x.txt", d + "/a/./x.txt", false, true},
      {d + "/a/x.txt", d + "/a/X.TXT", true, false},  // one there, one not: two files
      {d + "/a/new.txt", d + "/a/../a/NEW.TXT", true, true},
      {d + "/a/new.txt", d + "/a/../a/NEW.TXT", false, false},
      {d + "/a/new.txt", d + "/b/new.txt", true, false},
      {d + "/b/new.txt", d + "/b/./new.txt", false, true},  // b does not exist either
      {"", "", false, false},
      {std::string(300, 'x'), std::string(300, 'x'), false, false},
  };
  for (const auto &c : cases) EXPECT_EQ(JedenPlik(c.a.c_str(), c.b.c_str(), c.anyCase), c.same) << c.a << " " << c.b;
  fs::remove_all(d);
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
