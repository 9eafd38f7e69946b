// The card data file "morvidt.txt": its exact bytes, every reason a load is refused,
// and a save that never leaves the previous file damaged.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/plikdanych.h"
#include "editor/stan.h"
#include "support/plikiliniowe.h"
#include "tests/common/tempdir.h"
#include "tests/common/files.h"

namespace {

namespace fs = std::filesystem;

// Checks saving and loading of the card data file by comparing bytes on disk with text built here.
// A save test fills the global card fields through SetCard and compares the file with FileFor; a
// load test writes FileFor's text, often with one line changed by WithLine, and looks at the
// fields and KodBledu. The sixteen records all differ, so one that lands in the wrong place is
// noticed.
const char *const kRecords[LiczbaRekordow] = {
    "0000000000000", "1111111111111", "2222222222222", "3333333333333", "4444444444444", "5555555555555",
    "6666666666666", "7777777777777", "8888888888888", "9999999999999", "0123456789012", "1234567890123",
    "2345678901234", "3456789012345", "4567890123456", "9876543210987"};

// The file as the editor writes it for the card above with network number nr.
std::string FileFor(const std::string &nr) {
  std::string s = "#\r\n#\r\n#\r\n$" + nr + "\r\n";
  for (int i = 0; i < LiczbaRekordow; ++i) s += "$" + std::to_string(i + 1) + "\t" + kRecords[i] + "\r\n";
  return s;
}

void SetCard(const char *nr) {
  std::strcpy(NrSieciTekst, nr);
  for (int i = 0; i < LiczbaRekordow; ++i) std::strcpy(Rekordy[i], kRecords[i]);
}

// Gives each test an empty temporary directory and cleared editor state, because the card fields
// and KodBledu are globals that would carry over from the test before.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    file_ = (dir_ / NazwaPlikuDanych).string();
    ZerowanieStanuEdytora();
  }
  void TearDown() override {
    // The hook is global too; cleared here, it cannot reach the next test even when an assertion
    // ends this one early.
    HakZapisu = nullptr;
  }

  void Write(const std::string &bytes) const { testcommon::WriteFile(file_, bytes); }

  std::string Read() const { return testcommon::ReadFile(file_); }

  // Lists everything in the directory, so a working file left behind by a save shows up beside the
  // data file.
  std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  // Must stay declared before dir_, which is initialised from it; members are built in order of
  // declaration.
  testcommon::TempDir tmp_{"datafile"};
  fs::path dir_ = tmp_.Path();
  std::string file_;
};

TEST_F(DataFileTest, SaveWritesTheExactFileAndLoadReadsItBack) {
  SetCard("0");
  ASSERT_TRUE(ZapisanieDanychDoPliku(file_.c_str()));
  EXPECT_EQ(KodBledu, 0);
  EXPECT_EQ(Read(), FileFor("0"));
  EXPECT_EQ(DirEntries(), std::vector<std::string>{NazwaPlikuDanych});

  ZerowanieStanuEdytora();
  // A stale code that a successful load has to reset to 0.
  KodBledu = 99;
  ASSERT_TRUE(WczytanieDanychZPliku(file_.c_str()));
  EXPECT_EQ(KodBledu, 0);
  EXPECT_STREQ(NrSieciTekst, "0");
  for (int i = 0; i < LiczbaRekordow; ++i) EXPECT_STREQ(Rekordy[i], kRecords[i]) << i;

  // A second save replaces the file whole.
  SetCard("15");
  ASSERT_TRUE(ZapisanieDanychDoPliku(file_.c_str()));
  EXPECT_EQ(Read(), FileFor("15"));
}

TEST_F(DataFileTest, CommentsAndEmptyLinesAnywhere) {
  std::string text = FileFor("7");
  std::string spaced = "; saved by hand\r\n\r\n";
  // Each pass copies one line with its CR LF and puts an empty line and a comment line after it,
  // so the extras also fall between the headers and between the records.
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    spaced += text.substr(start, end + 2 - start) + "\r\n;x\r\n";
  Write(spaced + "anything after the twentieth line\r\n");
  ASSERT_TRUE(WczytanieDanychZPliku(file_.c_str()));
  EXPECT_STREQ(NrSieciTekst, "7");
  EXPECT_STREQ(Rekordy[15], kRecords[15]);
}

// A file that is FileFor("3") with one line replaced (an empty replacement drops it).
std::string WithLine(int line, const std::string &replacement) {
  std::string text = FileFor("3");
  size_t start = 0;
  // Lines count from 1, and each step moves past one CR LF. The replacement has to bring its own
  // line end, otherwise it runs into the line that follows.
  for (int i = 1; i < line; ++i) start = text.find("\r\n", start) + 2;
  size_t end = text.find("\r\n", start) + 2;
  return text.substr(0, start) + replacement + text.substr(end);
}

// One file content with the expected result and KodBledu. In the table, 11 goes with missing,
// misplaced or misnumbered lines and records of the wrong length, 12 with a network number outside
// 0 to 15 or not written plainly, and with a record holding a letter.
struct LoadCase {
  const char *name;
  std::string bytes;
  bool ok;
  uint8_t code;
};

class DataFileLoadTest : public DataFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DataFileLoadTest, Outcome) {
  const LoadCase &c = GetParam();
  Write(c.bytes);
  for (int i = 0; i < LiczbaRekordow; ++i) std::strcpy(Rekordy[i], "before");
  EXPECT_EQ(WczytanieDanychZPliku(file_.c_str()), c.ok);
  EXPECT_EQ(KodBledu, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileLoadTest,
    ::testing::Values(
        LoadCase{"Accepted", FileFor("3"), true, 0},
        LoadCase{"TwoHeaderLines", WithLine(1, ""), false, 11},
        LoadCase{"HeaderWithText", WithLine(2, "#anything\r\n"), true, 0},
        LoadCase{"DataBeforeHeaders", WithLine(1, "$0\r\n"), false, 11},
        LoadCase{"PlainLineBeforeHeaders", "x\r\n" + FileFor("3"), false, 11},
        LoadCase{"SixteenDataLines", WithLine(20, ""), false, 11},
        LoadCase{"HeaderBetweenDataLines", WithLine(10, "#\r\n"), false, 11},
        LoadCase{"NetworkZero", WithLine(4, "$0\r\n"), true, 0},
        LoadCase{"NetworkFifteen", WithLine(4, "$15\r\n"), true, 0},
        LoadCase{"NetworkDoubleZero", WithLine(4, "$00\r\n"), false, 12},
        LoadCase{"NetworkNegative", WithLine(4, "$-1\r\n"), false, 12},
        LoadCase{"NetworkSixteen", WithLine(4, "$16\r\n"), false, 12},
        LoadCase{"NetworkHuge", WithLine(4, "$99999999999999999999999\r\n"), false, 12},
        LoadCase{"NetworkAbsent", WithLine(4, "$\r\n"), false, 12},
        LoadCase{"NetworkEmptyField", WithLine(4, "$\t5\r\n"), false, 12},
        LoadCase{"RecordOutOfOrder", WithLine(6, "$3\t2222222222222\r\n"), false, 11},
        LoadCase{"RecordNumberOnly", WithLine(9, "$5\r\n"), true, 0},
        LoadCase{"RecordNumberAndTab", WithLine(9, "$5\t\r\n"), true, 0},
        LoadCase{"RecordNumberMissing", WithLine(9, "$\t4444444444444\r\n"), true, 0},
        LoadCase{"RecordTwelveDigits", WithLine(10, "$6\t555555555555\r\n"), false, 11},
        LoadCase{"RecordFourteenDigits", WithLine(10, "$6\t55555555555555\r\n"), false, 11},
        LoadCase{"RecordWithLetter", WithLine(10, "$6\t55555a5555555\r\n"), false, 12},
        LoadCase{"LfLineEnds", "#\n#\n#\n$3\n", false, 11},
        LoadCase{"Empty", "", false, 11}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(DataFileTest, MissingFileIsSix) {
  EXPECT_FALSE(WczytanieDanychZPliku(file_.c_str()));
  EXPECT_EQ(KodBledu, 6);
}

TEST_F(DataFileTest, PassedOverRecordKeepsItsText) {
  Write(WithLine(9, "$5\t\r\n"));
  std::strcpy(Rekordy[4], "kept");
  ASSERT_TRUE(WczytanieDanychZPliku(file_.c_str()));
  EXPECT_STREQ(Rekordy[4], "kept");
  EXPECT_STREQ(Rekordy[5], kRecords[5]);
}

// The network text is the field's first two characters, shown by the window as they
// stand (a text that is no number is reported there), except where they read as another
// number than the one accepted: leading zeros would show another number silently, and
// blanks alone would be saved as a field the next load refuses.
TEST_F(DataFileTest, NetworkTextIsTheFieldsFirstTwoCharactersUnlessTheyMakeAnotherNumber) {
  const struct {
    const char *pole, *tekst;
  } przypadki[] = {{" 7x\tignored", " 7"}, {"5x", "5x"}, {"7\xff\xff", "7\xff"}, {"12", "12"},
                   {"0", "0"},           {"007", "7"},  {"015", "15"},         {"+15", "15"},
                   {"  7", "7"}};
  for (const auto &p : przypadki) {
    Write(WithLine(4, std::string("$") + p.pole + "\r\n"));
    ASSERT_TRUE(WczytanieDanychZPliku(file_.c_str())) << p.pole;
    EXPECT_STREQ(NrSieciTekst, p.tekst) << p.pole;
  }
}

// A write that fails part-way leaves the old file as it was and no new file behind.
TEST_F(DataFileTest, FailedWriteKeepsTheOldFile) {
  const std::string old = FileFor("9");
  Write(old);
  ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
  SetCard("1");
  // Static, so the lambda can use them without a capture.
  static int writes, failAt;
  for (failAt = 1; failAt <= 20; ++failAt) {
    writes = 0;
    // Only call number failAt reports half of its bytes as written; the others get -1. The failure
    // thus moves from the first call to the twentieth, and a save must make at least twenty calls
    // for the last round to reach it.
    HakZapisu = [](int, uint32_t count) -> long { return ++writes == failAt ? static_cast<long>(count / 2) : -1; };
    EXPECT_FALSE(ZapisanieDanychDoPliku(file_.c_str())) << failAt;
    EXPECT_EQ(KodBledu, 8) << failAt;
    EXPECT_EQ(Read(), old) << failAt;
    EXPECT_EQ(DirEntries(), std::vector<std::string>{NazwaPlikuDanych}) << failAt;
  }
  HakZapisu = nullptr;
  ASSERT_TRUE(ZapisanieDanychDoPliku(file_.c_str()));
  EXPECT_EQ(Read(), FileFor("1"));
  // The mode set before the first save must survive the replacement, not fall back to the default
  // for new files.
  EXPECT_EQ(fs::status(file_).permissions(), static_cast<fs::perms>(0640));
}

// A read-only file is refused before anything is written, also for the superuser (the
// file's mode says no one may write it).
TEST_F(DataFileTest, ReadOnlyFileIsRefused) {
  const std::string old = FileFor("9");
  Write(old);
  ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
  static int writes;
  // A static keeps its value when the test is repeated in one process, so it is reset here.
  writes = 0;
  HakZapisu = [](int, uint32_t) -> long {
    ++writes;
    return -1;
  };
  SetCard("2");
  EXPECT_FALSE(ZapisanieDanychDoPliku(file_.c_str()));
  EXPECT_EQ(KodBledu, 8);
  // No call of the hook shows that the refusal came before the first write.
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{NazwaPlikuDanych});
}

TEST_F(DataFileTest, NewFileAndUnwritableDirectory) {
  SetCard("4");
  ASSERT_TRUE(ZapisanieDanychDoPliku(file_.c_str()));
  // umask returns the old mask only while setting a new one, so it is set to 0 and put back at
  // once. With a mask of 022 the new file must have mode 0644.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(file_).permissions(), static_cast<fs::perms>(0666 & ~mask));
  // A directory that is not there: nothing can be created.
  std::string nowhere = (dir_ / "no-such-dir" / NazwaPlikuDanych).string();
  EXPECT_FALSE(ZapisanieDanychDoPliku(nowhere.c_str()));
  EXPECT_EQ(KodBledu, 8);
}

TEST_F(DataFileTest, SaveThroughSymbolicLinkKeepsTheLink) {
  fs::create_directory(dir_ / "real");
  std::string target = (dir_ / "real" / "card.txt").string();
  // The temporary stream closes at the end of this statement, so "old" is on disk before the save.
  std::ofstream(target) << "old";
  fs::create_symlink(target, file_);
  SetCard("5");
  ASSERT_TRUE(ZapisanieDanychDoPliku(file_.c_str()));
  // Renaming a new file over the link would turn it into a plain file. Read follows the link, so
  // the next check sees the text in the target.
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(Read(), FileFor("5"));
}

}  // namespace
