// The exit report: the result line from the result, the comment file and the file
// concerned; where the report goes and that it is whole or gone; the archive.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "driver/powod.h"
#include "support/napisy.h"

namespace driver_test {
namespace {

struct ResultCase {
  const char *name;
  uint8_t code;
  std::optional<std::string> comments;  // KOMENT.TXT; nullopt: none
  bool naming;
  std::string line;
};

class ResultLineTable : public DriverRunTest, public ::testing::WithParamInterface<ResultCase> {};

// Six comment lines: every line counts, whatever its kind.
const std::string kKomentarze = "1\tbrak nazwy pliku wejsciowego\r\n;komentarze\r\n\r\n#\tnaglowek\r\n$5\r\n"
                                "6\tb\xb3\xb9" "d otwarcia pliku wejsciowego\r\n";

TEST_P(ResultLineTable, ReadsAsTheResultSays) {
  const ResultCase &c = GetParam();
  if (c.comments) Write("KOMENT.TXT", *c.comments);
  std::strcpy(Sloty[0], "drv");
  std::strcpy(Sloty[1], "we.txt");
  std::strcpy(Sloty[2], "wy.txt");
  UzywaPlikuWyjscia = true;
  UstalenieNazwPlikow();
  ASSERT_EQ(KodWyniku, 0);
  KodWyniku = c.code;
  NazywaniePlikuWRaporcie = c.naming;
  RaportKoncowy();
  EXPECT_EQ(KodWyniku, c.code);
  EXPECT_EQ(ResultLine(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultLineTable,
    ::testing::Values(
        ResultCase{"Success", 0, std::nullopt, true, "0\t; program zakonczony bezblednie"},
        ResultCase{"SuccessIgnoresComments", 0, kKomentarze, true, "0\t; program zakonczony bezblednie"},
        ResultCase{"InputEmptyCommentFile", 6, "", true, "6\t; (we.txt)"},
        ResultCase{"InputWithText", 6, kKomentarze, true, "6\t; b\xb3\xb9" "d otwarcia pliku wejsciowego (we.txt)"},
        ResultCase{"InputNamingOff", 6, kKomentarze, false, "6\t; b\xb3\xb9" "d otwarcia pliku wejsciowego"},
        ResultCase{"InputNamingOffNoText", 6, std::nullopt, false, "6\t;"},
        ResultCase{"CommentFileTooShort", 6, "1\ta\r\n2\tb\r\n", true, "6\t; (we.txt)"},
        ResultCase{"CommentFileWithLfLineEnds", 1, "1\tbrak nazwy\n2\tzla nazwa\n", true, "1\t; brak nazwy"},
        ResultCase{"CommentLineWithoutSecondField", 6, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", true, "6\t; (we.txt)"},
        ResultCase{"NoInputNameCodeAlone", 1, std::nullopt, true, "1"},
        ResultCase{"NoInputNameWithText", 1, kKomentarze, true, "1\t; brak nazwy pliku wejsciowego"},
        ResultCase{"Output", 17, std::nullopt, true, "17\t; (wy.txt)"},
        ResultCase{"Configuration", 14, std::nullopt, true, "14\t; (KONFIG.TXT)"},
        ResultCase{"Report", 18, std::nullopt, true, "18\t; (RAPORT.TXT)"},
        ResultCase{"Modkonf", 27, std::nullopt, true, "27\t; (MODKONF.TXT)"},
        ResultCase{"Buffer", 60, std::nullopt, true, "60\t; (ECRTBUF.TXT)"},
        ResultCase{"NoFile", 62, std::nullopt, true, "62"},
        ResultCase{"RegisterError", 232, std::string(300, 'x') + "\r\n", true, "232"}),
    [](const auto &p) { return std::string(p.param.name); });

using ReportTest = DriverRunTest;

TEST_F(ReportTest, ClosesTheRunsFilesAndTheLongestLineIsWrittenWhole) {
  Write("KONFIG.TXT", kKonfig);
  Write("we.txt", kWejscie);
  Write("ser.txt", Ustawienia(DomyslneUstawienia()));
  std::string komentarze;
  for (int i = 1; i < 62; ++i) komentarze += "\r\n";
  Write("KOMENT.TXT", komentarze + "62\t" + std::string(250, 'k') + "\r\n");
  Start({"drv", "we.txt", "wy.txt", "ser.txt"}, {.wyjscie = true, .nadpisywanie = false});
  ASSERT_EQ(KodWyniku, 62);
  RaportKoncowy();
  for (int h : {UchwytWejscia, UchwytPlikuWyjscia, UchwytKonfiguracji, UchwytRaportu, UchwytBufora, UchwytUstawien})
    EXPECT_EQ(h, -1);
  std::optional<std::string> line = ResultLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), NajdluzszyTekstNaglowka);
}

// A file name may hold any byte but "/": one that would split the report's lines or
// fields is written as a space, in the run's header and in the result line alike.
TEST_F(ReportTest, FileNamesNeverSplitTheReport) {
  Write("KONFIG.TXT", kKonfig);
  Write("we\t1.txt", kWejscie);
  Start({"drv", "we\t1.txt", "wy\r\n.txt"}, {.wyjscie = true, .nadpisywanie = true});
  ASSERT_EQ(KodWyniku, 62);
  RaportKoncowy();
  std::vector<std::string> lines = Lines("RAPORT.TXT");
  ASSERT_EQ(lines.size(), 3u) << Read("RAPORT.TXT");
  EXPECT_TRUE(lines[0].ends_with("\tdrv\tWIN 8.53\twe 1.txt\twy  .txt")) << lines[0];
  EXPECT_TRUE(fs::exists("wy\r\n.txt"));

  Start({"drv", "brak\n.txt"});
  ASSERT_EQ(KodWyniku, 6);
  RaportKoncowy();
  EXPECT_EQ(ResultLine(), "6\t; (brak .txt)");
}

TEST_F(ReportTest, GoesToTheReportPathOrElseToRaportTxtHere) {
  // The names fail their check before the report is opened: the report goes where the
  // settings put it, and where that cannot be opened, into RAPORT.TXT here.
  for (const char *sciezka : {"raporty/R.TXT", "brak/R.TXT"}) {
    fs::remove("RAPORT.TXT");
    fs::create_directory("raporty");
    std::vector<std::string> pola = DomyslneUstawienia();
    pola[1] = "konf.txt";
    pola[2] = sciezka;
    Write("ser.txt", Ustawienia(pola));
    Start({"drv", "konf.txt", "ser.txt"});
    EXPECT_EQ(KodWyniku, 2);
    RaportKoncowy();
    const std::string gdzie = fs::exists("raporty") && std::string(sciezka) == "raporty/R.TXT" ? sciezka : "RAPORT.TXT";
    EXPECT_EQ(ResultLine(gdzie), "2\t; (konf.txt)") << sciezka;
  }
  EXPECT_FALSE(fs::exists("brak"));
}

// Lets the first write to the report through and cuts the second short.
long DrugiZapisRaportuNieudany(int handle, uint32_t) {
  static int zapisy = 0;
  if (handle < 0) return zapisy = 0;
  if (handle != UchwytRaportu) return -1;
  return ++zapisy >= 2 ? 1 : -1;
}

TEST_F(ReportTest, AReportThatCannotBeWrittenIsDeleted) {
  struct {
    const char *name;
    bool started;       // the start-up opened the report
    uint8_t code, after;
  } const cases[] = {
      {"OpenFailedRun", true, 62, 62},
      {"OpenSuccess", true, 0, 18},
      {"NotOpen", false, 1, 1},
  };
  Write("KONFIG.TXT", kKonfig);
  Write("we.txt", kWejscie);
  for (const auto &c : cases) {
    DrugiZapisRaportuNieudany(-1, 0);
    if (c.started) {
      Start({"drv", "we.txt"});
      ASSERT_EQ(KodWyniku, 62);
      ASSERT_NE(UchwytRaportu, -1);
    } else {
      Start({"drv"});
    }
    KodWyniku = c.code;  // the report sees only the result of the run
    HakZapisu = DrugiZapisRaportuNieudany;
    RaportKoncowy();
    HakZapisu = nullptr;
    EXPECT_EQ(KodWyniku, c.after) << c.name;
    EXPECT_FALSE(fs::exists("RAPORT.TXT")) << c.name;
    // What a driver shows on the terminal: the result it ends with, never a success.
    const std::string linia = TekstyNaglowka[1], kod = std::to_string(c.after);
    EXPECT_TRUE(linia == kod || linia.starts_with(kod + "\t")) << linia;
    if (c.code == 0) {
      EXPECT_NE(std::string(PowodBledu()).find("report file RAPORT.TXT"), std::string::npos);
    }
  }
}

// A failed report write removes only the regular file that the run wrote, never what
// else is at the report's path: a device stays, a link stays (the regular file behind
// it is emptied instead).
TEST_F(ReportTest, AFailedReportRemovesOnlyTheFileTheRunWrote) {
  Write("KONFIG.TXT", kKonfig);
  Write("we.txt", kWejscie);
  struct Case {
    const char *name;
    bool (*make)();        // puts it at RAPORT.TXT; false when this machine cannot
    bool cutShort;         // the write fails by the test hook (else by the device)
    bool pathStays;        // RAPORT.TXT is still there afterwards
  };
  const Case cases[] = {
      {"DeviceNode", [] { return mknod("RAPORT.TXT", S_IFCHR | 0666, makedev(1, 7)) == 0; }, false, true},
      {"LinkToADevice", [] { return symlink("/dev/full", "RAPORT.TXT") == 0; }, false, true},
      {"LinkToAFile",
       [] {
         Write("cel.txt", "cel");
         return symlink("cel.txt", "RAPORT.TXT") == 0;
       },
       true, true},
      {"RegularFile", [] { return true; }, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("RAPORT.TXT");
    if (!c.make()) {
      std::printf("%s: skipped, not permitted here\n", c.name);
      continue;
    }
    DrugiZapisRaportuNieudany(-1, 0);
    Start({"drv", "we.txt"});
    ASSERT_EQ(KodWyniku, 62);
    if (c.cutShort) HakZapisu = DrugiZapisRaportuNieudany;
    RaportKoncowy();
    HakZapisu = nullptr;
    struct stat st;
    EXPECT_EQ(lstat("RAPORT.TXT", &st) == 0, c.pathStays);
    if (std::string(c.name) == "LinkToAFile") {
      EXPECT_EQ(Read("cel.txt"), "") << "no half report behind the link";
    }
  }
  EXPECT_TRUE(fs::exists("/dev/full"));
}

const std::regex kBaner(";\\*\\*\\* 20[0-9]{2}\\.[01][0-9]\\.[0-3][0-9] [0-2][0-9]:[0-5][0-9] drv \\*\\*\\* ");

TEST_F(ReportTest, WithoutTheArchiveDirectoryNothingIsArchived) {
  Write("KONFIG.TXT", kKonfig);
  Write("we.txt", kWejscie);
  Write("$$$", "a file, not the directory");
  Start({"drv", "we.txt"});
  RaportKoncowy();
  EXPECT_EQ(Read("$$$"), "a file, not the directory");
  fs::remove("$$$");
  Start({"drv", "we.txt"});
  RaportKoncowy();
  EXPECT_FALSE(fs::exists("$$$"));
}

TEST_F(ReportTest, TwoRunsAppendTwoCopiesToEachArchiveFile) {
  fs::create_directory("$$$");
  Write("KONFIG.TXT", kKonfig);
  Write("dane/we.dat", kWejscie);
  Write("ser.txt", Ustawienia(DomyslneUstawienia()));
  for (int run = 0; run < 2; ++run) {
    Start({"drv", "dane/we.dat", "wy.txt", "ser.txt"}, {.wyjscie = true, .nadpisywanie = true});
    ASSERT_EQ(KodWyniku, 62);
    RaportKoncowy();
  }
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"IN", "dane/we.dat"}, {"OUT", "wy.txt"}, {"RAP", "RAPORT.TXT"}, {"KON", "KONFIG.TXT"}, {"SER", "ser.txt"}};
  std::vector<std::string> files;
  for (const auto &e : fs::directory_iterator("$$$")) files.push_back(e.path().filename().string());
  EXPECT_EQ(files.size(), entries.size());
  for (const auto &[ext, source] : entries) {
    std::vector<std::string> copy = Lines("$$$/we." + ext), src = Lines(source);
    ASSERT_EQ(copy.size(), 2 * (src.size() + 1)) << ext;
    for (size_t half : {size_t{0}, src.size() + 1}) {
      EXPECT_TRUE(std::regex_match(copy[half], kBaner)) << ext << ": " << copy[half];
      for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(copy[half + 1 + i], src[i]) << ext;
    }
  }
}

// Fails every write to the file named `cel` after `pozwolone` bytes of it.
std::string cel;
long pozwolone;
long ZapisDoCeluNieudany(int handle, uint32_t count) {
  char link[64], sciezka[512] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
  if (readlink(link, sciezka, sizeof sciezka - 1) < 0 || !std::string(sciezka).ends_with(cel)) return -1;
  return pozwolone < static_cast<long>(count) ? pozwolone : -1;
}

// A copy that cannot be appended whole (a full disk) is taken back whole: the archive
// file stays as the last run left it, the next run's banner starts on a line of its own,
// and a run that did its work ends with 63, its report and result line saying so.
TEST_F(ReportTest, ACopyThatMissesTheArchiveLeavesItAsItWasAndEndsWith63) {
  fs::create_directory("$$$");
  Write("KONFIG.TXT", kKonfig);
  Write("we.txt", kWejscie);
  Write("wy.txt", "#\r\n$1\r\n$2\r\n");
  Write("$$$/we.IN", ";*** an earlier run ***\r\n#7\r\n");
  Start({"drv", "we.txt"});
  KodWyniku = 0;  // the run did its work
  cel = "$$$/we.IN";
  pozwolone = 5;
  HakZapisu = ZapisDoCeluNieudany;
  RaportKoncowy();
  HakZapisu = nullptr;
  EXPECT_EQ(KodWyniku, Wynik::BladZapisuArchiwum);
  EXPECT_EQ(Read("$$$/we.IN"), ";*** an earlier run ***\r\n#7\r\n");
  EXPECT_EQ(ResultLine(), "63\t; ($$$/we.IN)");
  EXPECT_NE(std::string(PowodBledu()).find("archive file $$$/we.IN: cannot be written: No space left on device"),
            std::string::npos)
      << PowodBledu();
  // The other copies went in; a run that had failed keeps its own result.
  EXPECT_EQ(Lines("$$$/we.KON").size(), 1 + Lines("KONFIG.TXT").size());
  Start({"drv", "we.txt"});
  ASSERT_EQ(KodWyniku, 62);
  HakZapisu = ZapisDoCeluNieudany;
  RaportKoncowy();
  HakZapisu = nullptr;
  EXPECT_EQ(KodWyniku, 62);
  EXPECT_EQ(Read("$$$/we.IN"), ";*** an earlier run ***\r\n#7\r\n");
}

TEST_F(ReportTest, WithoutAnInputNameTheArchiveIsNamedAfterItself) {
  fs::create_directory("$$$");
  Write("KONFIG.TXT", kKonfig);
  Start({"drv"});
  ASSERT_EQ(KodWyniku, 1);
  RaportKoncowy();
  EXPECT_EQ(Lines("$$$/$$$.KON").size(), 2u);
  EXPECT_EQ(Lines("$$$/$$$.RAP").size(), 4u);
  EXPECT_FALSE(fs::exists("$$$/$$$.IN"));
}

}  // namespace
}  // namespace driver_test
