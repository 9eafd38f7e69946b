// Append-only line files: a new line always starts on a line of its own as the line
// reader reads it, a cut last line goes aside, an append that fails leaves the file as
// it was (on a real full file system too), and two programs appending at once never
// mix their lines.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/dopisywanie.h"
#include "support/plikiliniowe.h"
#include "tests/common/files.h"
#include "tests/common/smallfs.h"
#include "tests/common/spawn.h"
#include "tests/common/tempdir.h"

namespace {

namespace fs = std::filesystem;
using testcommon::ReadFile;
using testcommon::WriteFile;

class AppendTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.Path().empty()); }
  void TearDown() override { HakZapisu = nullptr; }

  // Every line of the file as the line reader delivers it, and whether the last ended.
  static std::vector<std::string> Lines(const std::string &path, const char *koniec, bool *ended = nullptr) {
    std::snprintf(KoniecLinii, sizeof KoniecLinii, "%s", koniec);
    std::vector<std::string> lines;
    int h = -1;
    if (OtwartoPlik(&h, path.c_str(), TrybOdczyt)) {
      char line[256];
      while (!Moje_feof(h) && OdczytanoZPlikuLinie(h, line)) lines.emplace_back(line);
    }
    if (ended) *ended = LiniaZakonczona;
    ZamknieciePliku(&h);
    std::strcpy(KoniecLinii, "\r\n");
    return lines;
  }

  testcommon::TempDir tmp_{"morvidt-append"};
  const std::string file_ = tmp_ / "log.txt";
};

// Whatever the file's end, the new line is read back as a line of its own and ended;
// a last line that only lacked its end stays, and is named.
TEST_F(AppendTest, TheNewLineStartsOnALineOfItsOwn) {
  const struct {
    const char *name;
    std::string before;
    const char *koniec;
    const char *written;   // what the append adds
    uint32_t unended;      // the line named as having had no line end
  } cases[] = {
      {"missing file", "", "\r\n", "new\r\n", 0},
      {"ended", "a\r\n", "\r\n", "new\r\n", 0},
      {"no line end", "a\r\nb", "\r\n", "\r\nnew\r\n", 2},
      {"cut inside the line end", "a\r", "\r\n", "\nnew\r\n", 1},
      {"CR CR LF goes on", "a\r\r\n", "\r\n", "\r\nnew\r\n", 1},
      {"LF line end", "a\nb", "\n", "\nnew\n", 2},
      {"long line end, two thirds of it", "a;;", ";;;", ";new;;;", 1},
      {"text that ends in a CR", "a\r\n", "\r\n", "new\r\n", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file_);
    if (std::string(c.name) != "missing file") WriteFile(file_, c.before);
    TDopisywanie d;
    ASSERT_TRUE(DopisanoDoPliku(d, file_.c_str(), "new", c.koniec, nullptr, true)) << d.krok;
    EXPECT_EQ(ReadFile(file_), c.before + c.written);
    EXPECT_EQ(d.ucietaLinia, c.unended);
    EXPECT_FALSE(d.odlozona);
    bool ended = false;
    const std::vector<std::string> lines = Lines(file_, c.koniec, &ended);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "new");
    EXPECT_TRUE(ended);
  }
}

// The caller's test finds the last line cut short: it goes to <file>.uciete, named by
// its number, and the file goes on from the line before it.
TEST_F(AppendTest, ACutLastLineIsMovedAside) {
  WriteFile(file_, "$one\r\n;note\r\n$tw");
  WriteFile(file_ + ".uciete", "$old");  // a cut line of its own gets ended there, too
  const TestCalejLinii cala = [](const char *t, size_t n) { return n >= 4 && std::memcmp(t + n - 4, "(ok)", 4) == 0; };
  TDopisywanie d;
  ASSERT_TRUE(DopisanoDoPliku(d, file_.c_str(), "$three (ok)", "\r\n", cala, true)) << d.krok;
  EXPECT_EQ(ReadFile(file_), "$one\r\n;note\r\n$three (ok)\r\n");
  EXPECT_EQ(ReadFile(file_ + ".uciete"), "$old\r\n$tw\r\n");
  EXPECT_EQ(d.ucietaLinia, 3u);
  EXPECT_TRUE(d.odlozona);
  char warning[600];
  OpisUcietejLinii(d, warning, sizeof warning);
  EXPECT_EQ(std::string(warning), file_ + ", line 3: cut short (no line end), moved to " + file_ + ".uciete");
}

// A write that fails part-way (the hook cuts the second one short, as a full disk
// does) takes back everything this append wrote: the banner and the first lines too.
TEST_F(AppendTest, AFailedAppendLeavesTheFileAsItWas) {
  WriteFile(file_, "before\r\n");
  static int writes;
  writes = 0;
  HakZapisu = [](int, uint32_t) -> long { return ++writes == 3 ? 2 : -1; };
  TDopisywanie d;
  ASSERT_TRUE(RozpoczetoDopisywanie(d, file_.c_str(), "\r\n", nullptr));
  EXPECT_TRUE(DopisanoLinie(d, "banner"));
  EXPECT_TRUE(DopisanoLinie(d, "line 1"));
  EXPECT_FALSE(DopisanoLinie(d, "line 2"));
  EXPECT_FALSE(DopisanoLinie(d, "line 3"));
  EXPECT_FALSE(ZakonczonoDopisywanie(d, true));
  EXPECT_EQ(d.blad, ENOSPC);
  EXPECT_STREQ(d.krok, "cannot be written");
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(ReadFile(file_), "before\r\n");

  // A file that the failed append made is not left behind.
  fs::remove(file_);
  HakZapisu = [](int, uint32_t) -> long { return 0; };
  EXPECT_FALSE(DopisanoDoPliku(d, file_.c_str(), "line", "\r\n", nullptr, true));
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(AppendTest, WhatCannotBeAppendedToSaysSo) {
  fs::create_directory(tmp_ / "dir");
  TDopisywanie d;
  EXPECT_FALSE(DopisanoDoPliku(d, (tmp_ / "dir").c_str(), "x", "\r\n", nullptr, true));
  EXPECT_TRUE(d.nieotwarty);
  EXPECT_EQ(d.blad, EISDIR);
  EXPECT_FALSE(DopisanoDoPliku(d, (tmp_ / "no/such").c_str(), "x", "\r\n", nullptr, true));
  EXPECT_EQ(d.blad, ENOENT);
}

// The kernel's own short write on a full tmpfs: the line that fitted only in part is
// cut back, and with room again the next one starts on the line after "before".
TEST_F(AppendTest, OnAFullFileSystemNothingOfTheLineStays) {
  fs::create_directory(tmp_ / "small");
  testcommon::SmallFs small(tmp_ / "small", 64 * 1024);
  if (!small.Why().empty()) GTEST_SKIP() << small.Why();
  const std::string file = tmp_ / "small/log.txt";
  const std::string before = std::string(4096 - 10, 'x') + "\r\n";  // 8 bytes short of a page
  WriteFile(file, before);
  ASSERT_TRUE(small.FillLeaving(0));
  TDopisywanie d;
  EXPECT_FALSE(DopisanoDoPliku(d, file.c_str(), std::string(100, 'y').c_str(), "\r\n", nullptr, true));
  EXPECT_EQ(d.blad, ENOSPC);
  EXPECT_EQ(ReadFile(file), before);
  ASSERT_TRUE(small.Free());
  EXPECT_TRUE(DopisanoDoPliku(d, file.c_str(), "z", "\r\n", nullptr, true));
  EXPECT_EQ(ReadFile(file), before + "z\r\n");
}

// Two programs appending at once, one of them failing every third write: every line in
// the file is whole, and every line of the one that never failed is there.
TEST_F(AppendTest, TwoAppendersAtOnceNeverMixTheirLines) {
  constexpr int kLines = 300;
  auto appender = [this](char who, bool failing) {
    return [this, who, failing] {
      static int writes = 0;
      if (failing) HakZapisu = [](int, uint32_t) -> long { return ++writes % 3 == 0 ? 5 : -1; };
      for (int i = 0; i < kLines; ++i) {
        TDopisywanie d;
        const std::string line = std::string(1, who) + std::to_string(i) + std::string(40, who);
        if (!DopisanoDoPliku(d, file_.c_str(), line.c_str(), "\r\n", nullptr, false) && !failing) return 1;
      }
      return 0;
    };
  };
  // Both at once: each in a process of its own, waited for together.
  auto start = [](const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      _exit(body());
    }
    return pid;
  };
  pid_t a = start(appender('a', false)), b = start(appender('b', true));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(testcommon::ExitCode(testcommon::WaitOrKill(a, std::chrono::minutes(1))), 0);
  EXPECT_EQ(testcommon::ExitCode(testcommon::WaitOrKill(b, std::chrono::minutes(1))), 0);
  int fromA = 0, fromB = 0;
  for (const std::string &line : Lines(file_, "\r\n")) {
    const char who = line[0];
    ASSERT_TRUE(who == 'a' || who == 'b') << line;
    EXPECT_TRUE(line.ends_with(std::string(40, who))) << line;
    (who == 'a' ? fromA : fromB)++;
  }
  EXPECT_EQ(fromA, kLines);
  EXPECT_GT(fromB, 0);
  EXPECT_LT(fromB, kLines);
}

}  // namespace
