// Line files: the raw line reader, marked lines, open modes, sharing, writing and
// positions, including a randomised comparison of the read-ahead reader with a model
// that reads one byte at a time.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/napisy.h"
#include "support/plikiliniowe.h"
#include "tests/common/files.h"
#include "tests/common/spawn.h"
#include "tests/common/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Runs the line file layer against small files in a temporary directory and checks the text, the
// position, the line end flag and the bytes left on disk. The layer takes its settings from
// globals: the line end, the write and report hooks, the header texts, and the output and buffer
// names with their share mode. A test sets the ones it needs before it opens or reads, and the
// fixture puts them back afterwards, so that no test depends on the one before it. Handles come
// from OtwartoPlik and go back through ZamknieciePliku, which sets them to -1.
class LineFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    // A read that finds the end of the file leaves this flag alone, so cases such as EmptyFile,
    // which expect false, hold only if it starts out false.
    LiniaZakonczona = false;
  }
  // The two path pointers are set from strings local to a test body, which are gone by now; left
  // in place, they would dangle into the next test's opens.
  void TearDown() override {
    std::strcpy(KoniecLinii, "\r\n");
    HakZapisu = nullptr;
    RaportLiczbyLiniiHak = nullptr;
    NazwaPlikuWyjscia = nullptr;
    SciezkaPlikuBufora = nullptr;
    WspoldzielenieWyjscia = WspoldzielenieBrak;
    for (auto &t : TekstyNaglowka) ZerowanieNapisu(t);
  }

  std::string Path(const char *name) const { return (dir_ / name).string(); }

  std::string Write(const char *name, const std::string &bytes) const {
    std::string p = Path(name);
    testcommon::WriteFile(p, bytes);
    return p;
  }

  static std::string Read(const std::string &p) { return testcommon::ReadFile(p); }

  // Moving by 0 from the current place reports the position without changing it. The start value
  // -2 differs from the -1 that a failed move gives, so a call that wrote nothing shows up as
  // well.
  static int32_t Position(int h) {
    int32_t p = -2;
    EXPECT_TRUE(UstawieniePozycjiWPliku(h, OdBiezacej, 0, &p));
    return p;
  }

  testcommon::TempDir tmp_{"linefile"};
  // Must stay declared after tmp_, since members are initialised in the order of declaration.
  fs::path dir_ = tmp_.Path();
};

// ---- The raw reader ----------------------------------------------------------------

struct RawStep {
  bool ok;
  std::string text;
  bool ended;  // LiniaZakonczona afterwards
  // Offset of the next unread byte: line ends and dropped zero bytes count, bytes that were merely
  // read ahead do not.
  int32_t pos;
};

// The steps are successive reads on one handle, so what a step expects depends on those before it:
// the flag of a read at the end of the file is the one the previous read left.
struct RawCase {
  const char *name;
  std::string bytes;
  std::vector<RawStep> steps;
};

class RawReaderTest : public LineFileTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawReaderTest, DeliversLinesEndsAndPositions) {
  const RawCase &c = GetParam();
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, Write("raw.txt", c.bytes).c_str(), TrybOdczyt));
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const RawStep &s = c.steps[i];
    char line[256];
    // Filled with text and no terminator, so a reader that returned false without writing an empty
    // string would not pass the comparison below.
    std::memset(line, 'x', sizeof line);
    EXPECT_EQ(OdczytanoZPlikuLinie(h, line), s.ok) << "read " << i;
    EXPECT_EQ(std::string(line), s.text) << "read " << i;
    EXPECT_EQ(LiniaZakonczona, s.ended) << "read " << i;
    EXPECT_EQ(Position(h), s.pos) << "read " << i;
  }
  ZamknieciePliku(&h);
  EXPECT_EQ(h, -1);
}

// The longest text that fits a 256-byte buffer with its terminator; k256 is the first that does
// not.
const std::string k255(255, 'a');
const std::string k256(256, 'b');

// Traced for CrCrLfGoesOn: the first CR may begin a line end, the second is not the LF awaited, so
// both become text and matching starts afresh; the LF then stands alone and is text too, and the
// line runs on to the CR LF after B, at 7. In Over255ByPendingCr the 255 characters still fit
// while the CR is held back; the X turns CR and X into text, 257 in all, and the read fails at
// 257, leaving CR LF to be read as an empty line that ends at 259.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawReaderTest,
    ::testing::Values(
        RawCase{"CrLf", "AB\r\nC\r\n", {{true, "AB", true, 4}, {true, "C", true, 7}, {false, "", true, 7}}},
        RawCase{"LastLineWithoutCrLf", "AB\r\nC", {{true, "AB", true, 4}, {true, "C", false, 5}, {false, "", false, 5}}},
        RawCase{"EmptyLine", "\r\n\r\n", {{true, "", true, 2}, {true, "", true, 4}, {false, "", true, 4}}},
        RawCase{"CrCrLfGoesOn", "A\r\r\nB\r\n", {{true, "A\r\r\nB", true, 7}}},
        RawCase{"LoneLfIsText", "A\nB\r\n", {{true, "A\nB", true, 5}}},
        RawCase{"CrXLfIsText", "AB\rX\nC\r\n", {{true, "AB\rX\nC", true, 8}}},
        RawCase{"ZeroByteDropped", std::string("A\0B\r\n", 5), {{true, "AB", true, 5}}},
        RawCase{"ZeroByteAfterCr", std::string("A\r\0\nB\r\n", 7), {{true, "A\r\nB", true, 7}}},
        RawCase{"CrAtEndStays", "AB\r", {{true, "AB\r", false, 3}}},
        RawCase{"OnlyZeroBytes", std::string("\0\0", 2), {{false, "", false, 2}}},
        RawCase{"Exactly255", k255 + "\r\nZ", {{true, k255, true, 257}, {true, "Z", false, 258}}},
        RawCase{"Exactly255AtEnd", k255, {{true, k255, false, 255}}},
        // Over-long: fails just after the 256th character; the rest reads as a line.
        RawCase{"Over255", k256 + "cd\r\n", {{false, "", false, 256}, {true, "cd", true, 260}}},
        RawCase{"Over255ByPendingCr", k255 + "\rX\r\n", {{false, "", false, 257}, {true, "", true, 259}}},
        RawCase{"Over255ByCrAtEnd", k255 + "\r", {{false, "", false, 256}}},
        RawCase{"EmptyFile", "", {{false, "", false, 0}}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(LineFileTest, EndOfFileKeepsLiniaZakonczona) {
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, Write("e.txt", "").c_str(), TrybOdczyt));
  char line[256];
  // Both values are tried, because with one alone a reader that sets the flag to that value would
  // look the same as one that keeps it.
  for (bool before : {true, false}) {
    LiniaZakonczona = before;
    EXPECT_FALSE(OdczytanoZPlikuLinie(h, line));
    EXPECT_EQ(LiniaZakonczona, before);
  }
  ZamknieciePliku(&h);
}

TEST_F(LineFileTest, OtherLineEnd) {
  std::strcpy(KoniecLinii, "|#");
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, Path("le.txt").c_str(), TrybOdczytZapis));
  ASSERT_TRUE(ZapisanoDoPlikuLinieDanych(h, "a\r\nb"));
  ASSERT_TRUE(ZapisanoDoPlikuLinie(h, "x|y"));
  // The file is read by a second opener while h is still open, so both lines must have reached it
  // without a close. CR and LF inside the first are ordinary text here, and so is the lone "|" in
  // "x|y", since no "#" follows it.
  EXPECT_EQ(Read(Path("le.txt")), "$a\r\nb|#x|y|#");
  char line[256];
  uint8_t wrong = 9;
  ASSERT_TRUE(UstawieniePozycjiWPliku(h, OdPoczatku, 0, nullptr));
  EXPECT_TRUE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_STREQ(line, "a\r\nb");
  EXPECT_TRUE(OdczytanoZPlikuLinie(h, line));
  EXPECT_STREQ(line, "x|y");
  ZamknieciePliku(&h);
}

// ---- The read-ahead against one-byte reads ------------------------------------------

// The reader as one read of one byte after an end-of-file test, over bytes in memory.
struct Model {
  std::string bytes;
  std::string lineEnd;
  size_t pos = 0;
  // Changes only once a byte has been taken; a read that starts at the end of the bytes keeps the
  // earlier value.
  bool ended = false;

  // Holds back in `pending` the bytes that may turn out to be a line end, with `k` as the number
  // matched so far. They are dropped when the end is complete and join the text when it is not.
  // Returns false for a line over 255 characters, and for no text and no line end before the end
  // of the bytes.
  bool Read(std::string &line) {
    line.clear();
    std::string pending;
    size_t k = 0;
    bool lineEnded = false;
    for (;;) {
      if (pos >= bytes.size()) break;
      ended = false;
      char c = bytes[pos++];
      // A zero byte never reaches the text, yet it is still compared below and so breaks a
      // half-matched line end: CR, zero, LF gives the text CR LF and no end of line.
      if (c != '\0') pending += c;
      if (c == lineEnd[k]) {
        if (pending == lineEnd) {
          ended = true;
          pending.clear();
          lineEnded = true;
          break;
        }
        ++k;
      } else {
        // The byte that broke the match goes to the text with the rest and is not tried again as
        // the start of a line end. With the end "aba", the bytes "aaba" therefore hold none: the
        // second a is used up as text, the b is text, and the last a is left pending.
        line += pending;
        pending.clear();
        k = 0;
        // Held-back bytes are not counted until they become text; otherwise a line of exactly 255
        // characters would fail on the CR of its own line end.
        if (line.size() > 255) {
          line.clear();
          return false;
        }
      }
    }
    // A line end cut off by the end of the file is text: "AB" and CR gives all three characters.
    // After a complete line end `pending` is empty and this adds nothing.
    line += pending;
    if (line.size() > 255) {
      line.clear();
      return false;
    }
    // An empty line that was ended is a success; an empty result without an end means that there
    // was nothing left, or nothing but zero bytes.
    return lineEnded || !line.empty();
  }
};

TEST_F(LineFileTest, ReadAheadMatchesOneByteReads) {
  // The fixed seed repeats the same files from run to run, so the round and line in a failure
  // message can be found again.
  std::mt19937 rng(20240611);
  // "aba" begins and ends with the same byte, and the doubled CR LF holds a shorter line end
  // within itself; both punish a reader that resumes a broken match differently from the model.
  const char *lineEnds[] = {"\r\n", "\n", "aba", "\r\n\r\n"};
  // Listed character by character so that sizeof counts the nine wanted bytes, the zero among
  // them, with no string terminator added.
  const char alphabet[] = {'a', 'b', '\r', '\n', '\0', ';', '$', '#', 'x'};
  for (int round = 0; round < 60; ++round) {
    const char *le = lineEnds[round % 4];
    std::strcpy(KoniecLinii, le);
    std::string bytes;
    size_t size = std::uniform_int_distribution<size_t>(0, round < 50 ? 3000 : 40000)(rng);
    while (bytes.size() < size) {
      // Runs of ordinary text now and then, so that some lines pass 255 characters.
      if (rng() % 40 == 0) bytes.append(std::uniform_int_distribution<size_t>(200, 300)(rng), 'z');
      bytes += alphabet[rng() % sizeof alphabet];
    }
    std::string p = Write("rand.txt", bytes);
    // The first pass reads straight through; the second asks for the position after every line,
    // which must neither lose nor repeat bytes that were read ahead.
    for (int withPositions = 0; withPositions < 2; ++withPositions) {
      Model m{bytes, le};
      int h = -1;
      ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), TrybOdczyt));
      for (int n = 0;; ++n) {
        std::string expected;
        bool ok = m.Read(expected);
        char line[256];
        ASSERT_EQ(OdczytanoZPlikuLinie(h, line), ok) << "round " << round << " line " << n;
        ASSERT_EQ(std::string(line), expected) << "round " << round << " line " << n;
        ASSERT_EQ(LiniaZakonczona, m.ended) << "round " << round << " line " << n;
        // The end is reported as soon as the last byte has been delivered, before any read has
        // failed.
        ASSERT_EQ(Moje_feof(h), m.pos == bytes.size());
        if (withPositions) {
          ASSERT_EQ(Position(h), static_cast<int32_t>(m.pos));
        }
        // A failure alone does not end the loop: after an over-long line both readers must carry
        // on from the same byte. The loop still finishes, since the model takes at least one byte
        // per read until none are left.
        if (!ok && m.pos == bytes.size()) break;
      }
      ZamknieciePliku(&h);
    }
  }
}

// A descriptor that the layer did not open reads the same, and its own position is
// exactly where one-byte reads leave it.
TEST_F(LineFileTest, ForeignDescriptorKeepsExactPosition) {
  std::string p = Write("f.txt", "one\r\n\r\ntwo\r\nthree");
  int fd = open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char line[256];
  const std::pair<const char *, off_t> expected[] = {{"one", 5}, {"", 7}, {"two", 12}, {"three", 17}};
  for (const auto &[text, pos] : expected) {
    ASSERT_TRUE(OdczytanoZPlikuLinie(fd, line));
    EXPECT_STREQ(line, text);
    // Asked of the kernel directly, not through the layer: bytes read beyond the line would show
    // here as a larger offset.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), pos);
  }
  EXPECT_FALSE(OdczytanoZPlikuLinie(fd, line));
  close(fd);
}

TEST_F(LineFileTest, PositionMovesAndFeofRestore) {
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, Write("p.txt", "L1\r\nL2\r\nL3\r\n").c_str(), TrybOdczyt));
  char line[256];
  ASSERT_TRUE(OdczytanoZPlikuLinie(h, line));
  EXPECT_FALSE(Moje_feof(h));
  // The end-of-file test just before must not have moved anything: the position is still the 4
  // bytes of "L1" and its line end.
  EXPECT_EQ(Position(h), 4);
  int32_t p = 0;
  // The file has 12 bytes, so 4 back from its end is 8, the start of "L3".
  EXPECT_TRUE(UstawieniePozycjiWPliku(h, OdKonca, -4, &p));
  EXPECT_EQ(p, 8);
  ASSERT_TRUE(OdczytanoZPlikuLinie(h, line));
  EXPECT_STREQ(line, "L3");
  EXPECT_TRUE(Moje_feof(h));
  EXPECT_TRUE(UstawieniePozycjiWPliku(h, OdPoczatku, 4, &p));
  ASSERT_TRUE(OdczytanoZPlikuLinie(h, line));
  EXPECT_STREQ(line, "L2");
  // A target before the start of the file is refused and -1 is stored; the origin 3 below is
  // refused in the same way.
  EXPECT_FALSE(UstawieniePozycjiWPliku(h, OdBiezacej, -100, &p));
  EXPECT_EQ(p, -1);
  EXPECT_FALSE(UstawieniePozycjiWPliku(h, 3, 0, &p));
  EXPECT_EQ(p, -1);
  ZamknieciePliku(&h);
  // A handle that is not open counts as being at its end, so a loop that reads until Moje_feof
  // stops at once.
  EXPECT_TRUE(Moje_feof(-1));
  EXPECT_FALSE(UstawieniePozycjiWPliku(-1, OdPoczatku, 0, &p));
}

// ---- Marked lines ---------------------------------------------------------------------

TEST_F(LineFileTest, MarkedLinesSkipCommentsAndStopAtOtherKinds) {
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, Write("m.txt", "; note\r\n\r\n#\r\n;x\r\n$1\r\n\r\n#H\r\n$2\r\nplain\r\n$3").c_str(), TrybOdczyt));
  char line[256];
  uint8_t wrong = 7;
  EXPECT_TRUE(OdczytanoZPlikuLinieNaglowka(h, line, &wrong));
  EXPECT_STREQ(line, "");
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_STREQ(line, "1");
  // A header line in the way: consumed, and the search ends there.
  EXPECT_FALSE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_STREQ(line, "");
  EXPECT_EQ(wrong, 1);
  // The general form, given the mark itself. It finds "$2" directly because the failed read above
  // has already consumed "#H".
  EXPECT_TRUE(OdczytanoZPlikuKonkretnaLinie(h, '$', line, &wrong));
  EXPECT_STREQ(line, "2");
  EXPECT_EQ(wrong, 0);
  // The line "plain" carries no mark at all, and that counts as another kind of line, just as "#H"
  // did.
  EXPECT_FALSE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_EQ(wrong, 1);
  EXPECT_TRUE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_STREQ(line, "3");
  // Set beforehand so that the 0 below must come from the read. It is how a caller tells the end
  // of the file (0) from a line of another kind in the way (1); both return false.
  wrong = 1;
  EXPECT_FALSE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_EQ(wrong, 0);
  ZamknieciePliku(&h);
}

// The count of lines read names the line a message is about: every line counts,
// comments and empty ones too, the one a failed read stopped in as well, the end of the
// file does not; a move of the position starts again, a new open too.
TEST_F(LineFileTest, LinesReadCountEveryLine) {
  int h = -1;
  const std::string name = Write("n.txt", "; note\r\n\r\n#H\r\n$1\r\n#x\r\n$" + k256 + "\r\n");
  ASSERT_TRUE(OtwartoPlik(&h, name.c_str(), TrybOdczyt));
  char line[256];
  uint8_t wrong = 0;
  EXPECT_EQ(PrzeczytaneLinie(h), 0u);
  EXPECT_TRUE(OdczytanoZPlikuLinieNaglowka(h, line, &wrong));
  EXPECT_EQ(PrzeczytaneLinie(h), 3u);
  EXPECT_TRUE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_EQ(PrzeczytaneLinie(h), 4u);
  EXPECT_FALSE(OdczytanoZPlikuLinieDanych(h, line, &wrong));  // a header line in the way
  EXPECT_EQ(PrzeczytaneLinie(h), 5u);
  EXPECT_FALSE(OdczytanoZPlikuLinieDanych(h, line, &wrong));  // too long
  EXPECT_EQ(PrzeczytaneLinie(h), 6u);
  // Takes the rest of the over-long line: its mark and 255 characters were used up by the failed
  // read, which leaves one "b" and the line end.
  while (OdczytanoZPlikuLinie(h, line)) {
  }
  // The count is taken as found and not as a fixed number; what matters is that the read at the
  // end of the file, next, adds nothing to it.
  const uint32_t naKoncu = PrzeczytaneLinie(h);
  EXPECT_FALSE(OdczytanoZPlikuLinie(h, line));
  EXPECT_EQ(PrzeczytaneLinie(h), naKoncu);
  int32_t pozycja = 0;
  ASSERT_TRUE(UstawieniePozycjiWPliku(h, OdPoczatku, 0, &pozycja));
  EXPECT_EQ(PrzeczytaneLinie(h), 0u);
  EXPECT_TRUE(OdczytanoZPlikuLinie(h, line));
  EXPECT_EQ(PrzeczytaneLinie(h), 1u);
  ZamknieciePliku(&h);
  ASSERT_TRUE(OtwartoPlik(&h, name.c_str(), TrybOdczyt));
  EXPECT_EQ(PrzeczytaneLinie(h), 0u);
  ZamknieciePliku(&h);
}

TEST_F(LineFileTest, OverLongMarkedLineIsNotWrongKind) {
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, Write("l.txt", "$" + k256 + "\r\n").c_str(), TrybOdczyt));
  char line[256];
  // Starts as 1 to prove that the read clears it: a line too long to read is a failure of its own,
  // even though it has the right mark.
  uint8_t wrong = 1;
  EXPECT_FALSE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_EQ(wrong, 0);
  EXPECT_STREQ(line, "");
  ZamknieciePliku(&h);
}

TEST_F(LineFileTest, LineCountReportOnlyAfterSuccess) {
  // Static because the hook is given a lambda without captures, which can reach only such a
  // variable; it outlives the test, hence the clear.
  static std::vector<std::pair<int, uint8_t>> calls;
  calls.clear();
  RaportLiczbyLiniiHak = [](int handle, uint8_t direction) { calls.emplace_back(handle, direction); };
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, Write("c.txt", "$a\r\n#b\r\n").c_str(), TrybOdczytZapis));
  char line[256];
  uint8_t wrong;
  EXPECT_TRUE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_FALSE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_TRUE(ZapisanoDoPlikuLinieDanych(h, "c"));
  EXPECT_TRUE(ZapisanoDoPlikuLinie(h, "d"));
  // Refused before any writing, since the mark makes it 256 characters.
  EXPECT_FALSE(ZapisanoDoPlikuLinieDanych(h, k255.c_str()));
  HakZapisu = [](int, uint32_t) -> long { return 0; };
  EXPECT_FALSE(ZapisanoDoPlikuLinieDanych(h, "e"));
  // Copied because closing sets h to -1, and the expected calls need the number.
  const int fd = h;
  ZamknieciePliku(&h);
  // Two calls out of six attempts: the data line read and the data line written. The header line
  // in the way, the refused line and the failed write report nothing, and neither does the plain
  // line "d", although it was written.
  EXPECT_EQ(calls, (std::vector<std::pair<int, uint8_t>>{{fd, KierunekWejscie}, {fd, KierunekWyjscie}}));
}

// ---- Open modes -----------------------------------------------------------------------

TEST_F(LineFileTest, ModeZeroNeedsTheFile) {
  // Some value other than -1, to show that a failed open overwrites it; the caller can then close
  // the handle without asking whether the open succeeded.
  int h = 5;
  EXPECT_FALSE(OtwartoPlik(&h, Path("missing.txt").c_str(), TrybOdczyt));
  EXPECT_EQ(h, -1);
  ZamknieciePliku(&h);
  EXPECT_EQ(h, -1);
  EXPECT_FALSE(fs::exists(Path("missing.txt")));
}

TEST_F(LineFileTest, WritingModesCreateMissingFiles) {
  for (uint8_t mode : {TrybNowy, TrybDopisanie, TrybOdczytZapis}) {
    std::string p = Path(("new" + std::to_string(mode)).c_str());
    int h = -1;
    ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), mode)) << int(mode);
    EXPECT_TRUE(ZapisanoDoPlikuLinie(h, "x"));
    ZamknieciePliku(&h);
    EXPECT_EQ(Read(p), "x\r\n");
    // The mask can be read only by setting it, so it is set to 0 and put straight back. With a
    // mask of 022 the new file should have 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(p).permissions(), static_cast<fs::perms>(0666 & ~mask));
  }
}

TEST_F(LineFileTest, ModeOneEmpties) {
  std::string p = Write("w.txt", "old content\r\n");
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), TrybNowy));
  // Emptied by the open itself, before anything is written.
  EXPECT_EQ(Read(p), "");
  ASSERT_TRUE(ZapisanoDoPlikuLinie(h, "new"));
  ZamknieciePliku(&h);
  EXPECT_EQ(Read(p), "new\r\n");
}

TEST_F(LineFileTest, ModeTwoAppendsWhateverThePosition) {
  std::string p = Write("a.txt", "A\r\n");
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), TrybDopisanie));
  ASSERT_TRUE(UstawieniePozycjiWPliku(h, OdPoczatku, 0, nullptr));
  ASSERT_TRUE(ZapisanoDoPlikuLinieDanych(h, "B"));
  ZamknieciePliku(&h);
  EXPECT_EQ(Read(p), "A\r\n$B\r\n");
}

// Mode 3 writes where reading stopped, although the reader has read further ahead.
TEST_F(LineFileTest, ModeThreeWritesAtTheLinePosition) {
  std::string p = Write("rw.txt", "L1\r\nL2\r\nL3\r\n");
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), TrybOdczytZapis));
  char line[256];
  ASSERT_TRUE(OdczytanoZPlikuLinie(h, line));
  // The read stopped at 4, and "XX" with its line end takes 4 bytes, so it covers "L2" exactly.
  // The next read must give "L3" from 8; bytes read ahead before the write would be out of date.
  ASSERT_TRUE(ZapisanoDoPlikuLinie(h, "XX"));
  ASSERT_TRUE(OdczytanoZPlikuLinie(h, line));
  EXPECT_STREQ(line, "L3");
  ZamknieciePliku(&h);
  EXPECT_EQ(Read(p), "L1\r\nXX\r\nL3\r\n");
}

TEST_F(LineFileTest, BadModesAndNames) {
  int h = 3;
  EXPECT_FALSE(OtwartoPlik(&h, Path("x").c_str(), 4));
  EXPECT_EQ(h, -1);
  // Padded so that the whole path has 300 characters, whatever the length of the temporary
  // directory's name.
  std::string longName = Path("") + std::string(300 - Path("").size(), 'n');
  EXPECT_FALSE(OtwartoPlik(&h, longName.c_str(), TrybNowy));
  EXPECT_EQ(h, -1);
  EXPECT_FALSE(OtwartoPlik(&h, nullptr, TrybOdczyt));
  EXPECT_FALSE(OtwartoPlik(nullptr, Path("x").c_str(), TrybNowy));
  // Neither the unknown mode nor the open without a place for the handle may have created the
  // file.
  EXPECT_FALSE(fs::exists(Path("x")));
  EXPECT_FALSE(OtwartoPlik(&h, dir_.c_str(), TrybOdczyt));  // a directory
  EXPECT_EQ(h, -1);
}

TEST_F(LineFileTest, CanOpenDeleteAndTransfer) {
  std::string p = Write("t.txt", "abc");
  EXPECT_TRUE(MoznaOtworzycPlik(p.c_str(), TrybOdczyt));
  EXPECT_FALSE(MoznaOtworzycPlik(Path("none").c_str(), TrybOdczyt));
  EXPECT_TRUE(MoznaOtworzycPlik(p.c_str(), TrybDopisanie));
  EXPECT_EQ(Read(p), "abc");
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), TrybOdczytZapis));
  char bytes[4] = {};
  EXPECT_TRUE(PrzeslanoBajty(0, h, bytes, 2));
  EXPECT_STREQ(bytes, "ab");
  // The failed transfer still takes the last byte, so the position is 3 and the "xy" written next
  // lands after "abc".
  EXPECT_FALSE(PrzeslanoBajty(0, h, bytes, 2));  // one byte left
  char more[] = "xy";
  EXPECT_TRUE(PrzeslanoBajty(1, h, more, 2));
  EXPECT_FALSE(PrzeslanoBajty(2, h, bytes, 1));
  EXPECT_TRUE(UtrwaleniePliku(h));
  ZamknieciePliku(&h);
  EXPECT_EQ(Read(p), "abcxy");
  // The check really opens the file in the given mode, so asking about TrybNowy empties it, while
  // asking about TrybDopisanie above left it whole.
  EXPECT_TRUE(MoznaOtworzycPlik(p.c_str(), TrybNowy));
  EXPECT_EQ(Read(p), "");
  EXPECT_TRUE(UsunietoPlik(p.c_str()));
  EXPECT_FALSE(UsunietoPlik(p.c_str()));
}

// ---- Writing --------------------------------------------------------------------------

TEST_F(LineFileTest, LongestLinesWrittenLongerRefused) {
  std::string p = Path("long.txt");
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), TrybOdczytZapis));
  EXPECT_TRUE(ZapisanoDoPlikuLinie(h, k255.c_str()));
  EXPECT_FALSE(ZapisanoDoPlikuLinie(h, k256.c_str()));
  // The mark counts towards the 255 characters, so a data line holds at most 254.
  EXPECT_TRUE(ZapisanoDoPlikuLinieDanych(h, k255.substr(1).c_str()));
  EXPECT_FALSE(ZapisanoDoPlikuLinieDanych(h, k255.c_str()));
  EXPECT_FALSE(ZapisanoDoPlikuLinie(h, nullptr));
  // The refused lines left no trace, not even a mark or a line end.
  EXPECT_EQ(Read(p), k255 + "\r\n$" + k255.substr(1) + "\r\n");
  // What was written reads back.
  ASSERT_TRUE(UstawieniePozycjiWPliku(h, OdPoczatku, 0, nullptr));
  char line[256];
  uint8_t wrong;
  EXPECT_TRUE(OdczytanoZPlikuLinie(h, line));
  EXPECT_EQ(std::string(line), k255);
  EXPECT_TRUE(OdczytanoZPlikuLinieDanych(h, line, &wrong));
  EXPECT_EQ(std::string(line), k255.substr(1));
  ZamknieciePliku(&h);
  EXPECT_FALSE(ZapisanoDoPlikuLinie(-1, "x"));
}

TEST_F(LineFileTest, ShortWriteFails) {
  std::string p = Path("short.txt");
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), TrybNowy));
  // A hook result of 0 or more is the number of bytes that get written; -1 lets the real write go
  // ahead. Of "$abcdef" and its line end 3 bytes reach the file, and they stay there: this layer
  // does not take back a partial line.
  HakZapisu = [](int, uint32_t) -> long { return 3; };
  EXPECT_FALSE(ZapisanoDoPlikuLinieDanych(h, "abcdef"));
  ZamknieciePliku(&h);
  EXPECT_EQ(Read(p), "$ab");
}

TEST_F(LineFileTest, HeaderTextsStopAtFirstFailure) {
  std::strcpy(TekstyNaglowka[0], "run");
  std::strcpy(TekstyNaglowka[2], "device");
  std::string p = Path("h.txt");
  int h = -1;
  ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), TrybNowy));
  EXPECT_TRUE(ZapisanoDoPlikuNaglowek(h));
  static int writes;
  writes = 0;
  // The first header line passes and the second writes nothing. The count of 2 below shows that
  // the third was not attempted, and the file keeps the "#run" already written.
  HakZapisu = [](int, uint32_t) -> long { return ++writes == 2 ? 0 : -1; };
  EXPECT_FALSE(ZapisanoDoPlikuNaglowek(h));
  EXPECT_EQ(writes, 2);
  ZamknieciePliku(&h);
  EXPECT_EQ(Read(p), "#run\r\n#\r\n#device\r\n#run\r\n");
}

// ---- Sharing --------------------------------------------------------------------------

TEST_F(LineFileTest, ExclusiveOpenRefusesSecondOpener) {
  std::string p = Write("x.txt", "keep\r\n");
  int first = -1;
  ASSERT_TRUE(OtwartoPlik(&first, p.c_str(), TrybOdczyt));
  for (uint8_t mode : {TrybOdczyt, TrybNowy, TrybDopisanie, TrybOdczytZapis}) {
    int second = -1;
    EXPECT_FALSE(OtwartoPlik(&second, p.c_str(), mode)) << int(mode);
    EXPECT_EQ(second, -1);
  }
  EXPECT_EQ(Read(p), "keep\r\n");  // mode 1 refused: nothing emptied

  // Another process is refused as well.
  const int status = testcommon::RunInChild([&] {
    int h = -1;
    // The child's exit code is 0 when the open is refused, the outcome wanted here.
    return OtwartoPlik(&h, p.c_str(), TrybOdczyt) ? 1 : 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process opened the file";

  ZamknieciePliku(&first);
  int again = -1;
  EXPECT_TRUE(OtwartoPlik(&again, p.c_str(), TrybOdczytZapis));
  ZamknieciePliku(&again);
}

// The kernel keeps an open file alive past its close while anyone holds it for a moment
// (a /proc reader such as lsof, a descriptor in flight on a socket); the share ends with
// the handle's close all the same, or the same process's next open of the file is
// refused until that holder lets go.
TEST_F(LineFileTest, CloseEndsTheShareWhileTheOpenFileLivesOn) {
  const std::string p = Write("x.txt", "keep\r\n");
  // Both orders, since the handle that is closed first may be one for reading or one for writing.
  const std::pair<uint8_t, uint8_t> kolejne[] = {{TrybOdczyt, TrybDopisanie}, {TrybDopisanie, TrybOdczyt}};
  for (const auto &[pierwszy, drugi] : kolejne) {
    SCOPED_TRACE(testing::Message() << int(pierwszy) << " then " << int(drugi));
    int h = -1;
    ASSERT_TRUE(OtwartoPlik(&h, p.c_str(), pierwszy));
    int para[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, para), 0);
    // The handle travels and is never received: the message holds the open file.
    char bajt = 0, miejsce[CMSG_SPACE(sizeof(int))] = {};
    // One byte of real data has to go along, because a stream socket does not carry a descriptor
    // without any.
    iovec iov{&bajt, 1};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = miejsce;
    m.msg_controllen = sizeof miejsce;
    cmsghdr *c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &h, sizeof h);
    ASSERT_EQ(sendmsg(para[0], &m, 0), 1);
    // From here the message in the socket holds the last reference to the open file. A lock that
    // lives as long as the open file would still stand, so the close has to end the share itself.
    ZamknieciePliku(&h);
    int znowu = -1;
    EXPECT_TRUE(OtwartoPlik(&znowu, p.c_str(), drugi));
    ZamknieciePliku(&znowu);
    // Closed only after the second open was tried: closing the sockets drops the message and the
    // file it holds, and the case would no longer test anything.
    close(para[0]);
    close(para[1]);
  }
}

// A device is no file of lines: every opener may use it, whatever the share mode, in
// this process and in another.
TEST_F(LineFileTest, DevicesTakeEveryOpener) {
  for (const char *device : {"/dev/null", "/dev/full"}) {
    SCOPED_TRACE(device);
    int first = -1;
    ASSERT_TRUE(OtwartoPlik(&first, device, TrybNowy));
    int second = -1;
    EXPECT_TRUE(OtwartoPlik(&second, device, TrybDopisanie));
    ZamknieciePliku(&second);
    const int status = testcommon::RunInChild([&] {
      int h = -1;
      // Here 0 means that the open succeeded, the reverse of the exit code in
      // ExclusiveOpenRefusesSecondOpener.
      return OtwartoPlik(&h, device, TrybNowy) ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process was refused";
    ZamknieciePliku(&first);
  }
}

// The output file's share mode, met by openers that let it be written (the buffer file's
// name, which another spelling of the same path stands for here).
struct ShareCase {
  // What the first opener, the one with the output file's name, lets others do; otherMode is the
  // mode of the second opener, and allowed says whether it gets in.
  uint8_t share;
  uint8_t otherMode;
  bool allowed;
};

class ShareModeTest : public LineFileTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ShareModeTest, OutputShareMode) {
  const ShareCase &c = GetParam();
  std::string out = Write("out.txt", "");
  // The "." stays in the string, so the two names differ as text and still lead to one file. The
  // first opener goes by the output name and its share mode, the second by the buffer name.
  std::string other = (dir_ / "." / "out.txt").string();
  NazwaPlikuWyjscia = out.c_str();
  SciezkaPlikuBufora = other.c_str();
  WspoldzielenieWyjscia = c.share;
  int first = -1;
  ASSERT_TRUE(OtwartoPlik(&first, out.c_str(), TrybDopisanie));
  int second = -1;
  EXPECT_EQ(OtwartoPlik(&second, other.c_str(), c.otherMode), c.allowed);
  ZamknieciePliku(&second);
  ZamknieciePliku(&first);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShareModeTest,
                         ::testing::Values(ShareCase{WspoldzielenieBrak, TrybOdczyt, false},
                                           ShareCase{WspoldzielenieOdczyt, TrybOdczyt, true},
                                           ShareCase{WspoldzielenieOdczyt, TrybDopisanie, false},
                                           ShareCase{WspoldzielenieCalkowite, TrybOdczyt, true},
                                           ShareCase{WspoldzielenieCalkowite, TrybDopisanie, true},
                                           ShareCase{WspoldzielenieCalkowite, TrybOdczytZapis, true}));

// An opener that keeps others out is refused while others have the file.
TEST_F(LineFileTest, SharedFileRefusesExclusiveOpener) {
  std::string buffer = Write("buf.txt", "");
  SciezkaPlikuBufora = buffer.c_str();
  int first = -1, second = -1, exclusive = -1;
  ASSERT_TRUE(OtwartoPlik(&first, buffer.c_str(), TrybOdczyt));
  ASSERT_TRUE(OtwartoPlik(&second, buffer.c_str(), TrybDopisanie));
  // Spelt differently from SciezkaPlikuBufora, so this opener does not get the buffer file's
  // lenient share. It must be refused because of the file both names lead to, and let in once both
  // handles are closed.
  std::string other = (dir_ / "." / "buf.txt").string();
  EXPECT_FALSE(OtwartoPlik(&exclusive, other.c_str(), TrybOdczyt));
  ZamknieciePliku(&first);
  ZamknieciePliku(&second);
  EXPECT_TRUE(OtwartoPlik(&exclusive, other.c_str(), TrybOdczyt));
  ZamknieciePliku(&exclusive);
}

// Outside text in a field: what would split the field or the line, or end the text,
// becomes a space, the bytes of whatever line end is set included; nothing else moves.
TEST_F(LineFileTest, FieldTextKeepsEveryByteButTheSplittingOnes) {
  const struct {
    const char *koniec;
    std::string tekst, oczekiwany;
  } cases[] = {
      {"\r\n", std::string("a\tb\rc\nd") + '\0' + "e", "a b c d e"},
      {"\r\n", "MAS\xA3O |#;$", "MAS\xA3O |#;$"},
      {"|#", "a|b#c\r\n", "a b c  "},
  };
  for (const auto &c : cases) {
    std::strcpy(KoniecLinii, c.koniec);
    std::string z;
    for (char ch : c.tekst) z += ZnakPola(ch);
    EXPECT_EQ(z, c.oczekiwany);
    // ZamianaZnakowPodzialu works in place on text that ends at a zero byte, so the first case is
    // cut to the 7 characters before it; the others have no zero and stay whole.
    std::string tekst = c.tekst.substr(0, c.tekst.find('\0'));
    ZamianaZnakowPodzialu(tekst.data());
    // Every replaced byte becomes exactly one space, so the start of the expected text, cut to the
    // same length, serves for this form too.
    EXPECT_EQ(tekst, c.oczekiwany.substr(0, tekst.size()));
  }
}

}  // namespace
