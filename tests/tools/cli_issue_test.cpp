// morvidt-cli issue: a stack of cards through a simulated reader whose card slot is
// its image file. The test takes each card out and puts the next one in once the log
// shows the card's outcome, and looks at every card, backup and log line afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "editor/plikdanych.h"
#include "sim/cardimage.h"
#include "tests/editor/card_helpers.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_process.h"
#include "tests/common/wait.h"
#include "tools/cli/cli.h"

namespace {

using namespace cardtest;
using namespace clitest;

constexpr int kNewNet = 9;
constexpr auto kDeadline = std::chrono::seconds(120);

// Waits for a condition, with a deadline that only says "it did not hang".
template <typename Condition>
bool WaitFor(Condition done) {
  return testcommon::WaitUntil(done, kDeadline);
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(text.substr(from, nl - from));
  return lines;
}

// The TAB-separated fields of a log line.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    fields.push_back(line.substr(from, tab - from));
  fields.push_back(line.substr(from));
  return fields;
}

class CliIssue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    image_ = dir_.Path() + "/card.img";
    for (int i = 0; i < LiczbaRekordow; ++i) records_[i] = Digits(7, i);
    WriteFile("card.txt", CardFile(kNewNet, records_));
    for (int k = 0; k < 4; ++k) {
      blanks_[k] = RandomCard(20 + static_cast<unsigned>(k));
      for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(blanks_[k], i, Digits(30 + k, i));
      Cell(blanks_[k], kAdresNumeruSieci) = static_cast<uint8_t>(k);
      ASSERT_TRUE(sim::SaveCardImage(Spare(k), blanks_[k]));
    }
    ASSERT_EQ(rename(Spare(0).c_str(), image_.c_str()), 0);
  }

  std::string Spare(int k) const { return dir_.Path() + "/spare" + std::to_string(k) + ".img"; }
  std::string StateHome() const { return dir_.Path() + "/state"; }
  std::string LogPath() const { return StateHome() + "/morvidt/issue.log"; }
  std::vector<std::string> Log() const { return Lines(ReadFile(LogPath())); }
  bool LogHas(size_t n) const { return Log().size() >= n; }

  sim::CardMemory InSlot() const {
    sim::CardMemory card{};
    EXPECT_EQ(sim::LoadCardImage(image_, card), sim::ImageLoad::Loaded);
    return card;
  }
  // Card k once written with card.txt.
  sim::CardMemory Written(int k) const {
    sim::CardMemory card = blanks_[k];
    Cell(card, kAdresNumeruSieci) = kNewNet;
    for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(card, i, records_[i]);
    return card;
  }
  // Card k as its backup holds it.
  std::string OldText(int k) const {
    std::string records[LiczbaRekordow];
    for (int i = 0; i < LiczbaRekordow; ++i) records[i] = Digits(30 + k, i);
    return CardFile(k, records);
  }
  // Takes the card in the slot out (kept as out<k>.img) and puts spare card `next` in.
  void Swap(int k, int next) {
    ASSERT_EQ(rename(image_.c_str(), (dir_.Path() + "/out" + std::to_string(k) + ".img").c_str()),
              0);
    ASSERT_EQ(rename(Spare(next).c_str(), image_.c_str()), 0);
  }
  sim::CardMemory Out(int k) const {
    sim::CardMemory card{};
    EXPECT_EQ(sim::LoadCardImage(dir_.Path() + "/out" + std::to_string(k) + ".img", card),
              sim::ImageLoad::Loaded);
    return card;
  }

  testcommon::WorkDir dir_;
  testcommon::ScopedEnv state_{"XDG_STATE_HOME", dir_.Path() + "/state"};
  std::string image_;
  std::string records_[LiczbaRekordow];
  sim::CardMemory blanks_[4]{};
};

// Standard input replaced by a pipe for the life of the object.
class InputPipe {
 public:
  InputPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    saved_ = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    writer_ = ends[1];
  }
  ~InputPipe() {
    Close();
    if (saved_ >= 0) {
      dup2(saved_, STDIN_FILENO);
      close(saved_);
    }
  }
  InputPipe(const InputPipe &) = delete;
  InputPipe &operator=(const InputPipe &) = delete;

  void Close() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  int saved_ = -1;
  int writer_ = -1;
};

// Three cards, the second of which stores a wrong digit: it is reported, not counted,
// and the stack goes on to the count of two cards written and verified.
TEST_F(CliIssue, CountsVerifiedCardsAndReportsTheOneThatFailed) {
  SimulatedPort sim(1, "cli-issue-reader");
  ASSERT_TRUE(sim.Reader().UseImage(image_));
  InputPipe input;
  // The person at the counter, beside the stack; the stack itself runs on this thread,
  // the one the port's workers synchronise with.
  auto person = std::async(std::launch::async, [&] {
    bool first = WaitFor([&] { return LogHas(1); });
    if (first) {
      sim.Reader().SetFaultyCell(AdresBlokuRekordu(4) + PozycjaRekordu + 2, 0x01);
      Swap(0, 1);
    }
    bool second = first && WaitFor([&] { return LogHas(2); });
    if (second) {
      sim.Reader().ClearFaults();
      Swap(1, 2);
    }
    // A stack that did not get to its end is ended as Ctrl-D ends it.
    if (!second) input.Close();
    return second;
  });
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::vector<std::string> args = {"morvidt-cli", "issue", "--count", "2", "card.txt"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = cli::Main(static_cast<int>(args.size()), argv.data());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(person.get());

  EXPECT_EQ(status, cli::ExitCardsRefused) << err;
  EXPECT_EQ(Out(0), Written(0));
  sim::CardMemory wrong = Written(1);
  Cell(wrong, AdresBlokuRekordu(4) + PozycjaRekordu + 2) ^= 0x01;
  EXPECT_EQ(Out(1), wrong);
  EXPECT_EQ(InSlot(), Written(2));
  EXPECT_EQ(err, Line(kBlad, kWeryfikacjaRekordu));
  EXPECT_TRUE(
      out.ends_with("Cards written and verified: 2\n"
                    "Cards refused: 1\n"
                    "  card 2: verification failed: a record read back differs\n"
                    "Log: " +
                    LogPath() + "\n"))
      << out;

  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 3u);
  const char *outcomes[] = {"written and verified",
                            "refused: verification failed: a record read back differs",
                            "written and verified"};
  for (int k = 0; k < 3; ++k) {
    std::vector<std::string> f = Fields(log[static_cast<size_t>(k)]);
    ASSERT_EQ(f.size(), 5u) << log[static_cast<size_t>(k)];
    EXPECT_EQ(f[4], "-") << "not blank";
    EXPECT_EQ(f[1], outcomes[k]);
    EXPECT_EQ(f[2], "card.txt");
    EXPECT_EQ(ReadFile(f[3]), OldText(k)) << "backup of card " << k + 1;
    EXPECT_NE(out.find("backup: " + f[3] + "\n"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), CardFile(kNewNet, records_));
}

// The reader's line goes away while the first card is stored: the stack ends with the
// write's own status, says how to put that card's backup back, and logs the card.
TEST_F(CliIssue, ReaderGoneMidWriteEndsTheStackWithTheWayBack) {
  SimulatedPort sim(1, "cli-issue-gone");
  ASSERT_TRUE(sim.Reader().UseImage(image_));
  sim.Reader().LoseLineAfterStores(4);
  InputPipe input;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::vector<std::string> args = {"morvidt-cli", "issue", "card.txt"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = cli::Main(static_cast<int>(args.size()), argv.data());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, 241) << err;
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 1u);
  const std::vector<std::string> f = Fields(log[0]);
  ASSERT_EQ(f.size(), 5u) << log[0];
  EXPECT_EQ(f[1], "refused: the reader went away during the write: the card may be partly written");
  EXPECT_EQ(ReadFile(f[3]), OldText(0));
  EXPECT_EQ(f[4], "-");
  EXPECT_EQ(
      err,
      Line(kBlad,
           "Utracono po\xB3\xB9"
           "czenie z czytnikiem podczas zapisu karty\nKarta mo\xBF"
           "e by\xE6 zapisana tylko cz\xEA\x9C"
           "ciowo.") +
          "morvidt-cli: port 1, MORVIDT_COM1=sim:cli-issue-gone (simulated device cli-issue-gone): "
          "the device went away mid-command (unplugged, switched off, or the network serial "
          "server's connection lost)\n"
          "morvidt-cli: the card may be partly written; once the reader is back, put it back as "
          "it was with: morvidt-cli write '" +
          f[3] + "'\n");
  EXPECT_TRUE(out.ends_with(
      "Cards written and verified: 0\nCards refused: 1\n"
      "  card 1: the reader went away during the write: the card may be partly written\n"
      "Log: " +
      LogPath() + "\n"))
      << out;
  // The network number and records 0 to 2 are the new card's, the rest the old one's.
  sim::CardMemory partly = blanks_[0];
  Cell(partly, kAdresNumeruSieci) = kNewNet;
  for (int i = 0; i < 3; ++i) PutRecord(partly, i, records_[i]);
  EXPECT_EQ(InSlot(), partly);
}

// The stack ends between cards: a signal while a card is written is acted on once the
// card is written and verified; Ctrl-D (the end of the input) or a signal while the
// next card is awaited ends it at once. Either way with the summary.
struct Ending {
  const char *name;
  bool duringWrite;  // else once the first card is done
  int signal;        // 0: the input ends
  int status;
};
void PrintTo(const Ending &e, std::ostream *os) { *os << e.name; }

class CliIssueEnds : public CliIssue, public ::testing::WithParamInterface<Ending> {};

TEST_P(CliIssueEnds, BetweenCards) {
  const Ending &e = GetParam();
  CliProcess p;
  p.PipeInput();
  ASSERT_TRUE(
      p.Start({"issue", "--no-backup", "card.txt"}, {{"MORVIDT_COM1", "sim:reader:" + image_},
                                                     {"LC_ALL", "C.UTF-8"},
                                                     {"XDG_STATE_HOME", StateHome()}}));
  if (e.duringWrite) {
    // The network number is the first item stored; the records and the read-back are
    // still to come when it shows in the image.
    ASSERT_TRUE(WaitFor([&] {
      sim::CardMemory card{};
      return sim::LoadCardImage(image_, card) == sim::ImageLoad::Loaded &&
             Cell(card, kAdresNumeruSieci) == kNewNet;
    }));
  } else {
    ASSERT_TRUE(WaitFor([&] { return LogHas(1); }));
  }
  if (e.signal != 0)
    ASSERT_EQ(kill(p.Pid(), e.signal), 0);
  else
    p.CloseInput();

  Result r = p.Finish(kDeadline);

  EXPECT_EQ(r.status, e.status) << r.err;
  EXPECT_EQ(InSlot(), Written(0));
  ASSERT_EQ(Log().size(), 1u);
  std::vector<std::string> f = Fields(Log()[0]);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[1], "written and verified");
  EXPECT_EQ(f[3], "-");
  EXPECT_TRUE(
      r.out.ends_with("Cards written and verified: 1\nCards refused: 0\nLog: " + LogPath() + "\n"))
      << r.out;
  EXPECT_EQ(r.err, e.signal != 0
                       ? "morvidt-cli: stopped by a signal between cards; the port is closed\n"
                       : "");
}

INSTANTIATE_TEST_SUITE_P(Table, CliIssueEnds,
                         ::testing::Values(Ending{"CtrlCDuringTheWrite", true, SIGINT, 130},
                                           Ending{"CtrlCAwaitingTheNextCard", false, SIGINT, 130},
                                           Ending{"EndOfInput", false, 0, 0}),
                         [](const ::testing::TestParamInfo<Ending> &p) {
                           return std::string(p.param.name);
                         });

// The log of issued cards takes each outcome as a line of its own: after a last line
// that a full disk or a crash cut short (no line end), the next one starts afresh; an
// outcome that does not reach the log (a full device) makes the exit status say so.
TEST_F(CliIssue, LogLinesStayWholeAndALostOneIsTold) {
  const std::string cut = "2027-01-04 20:31:27 +0000\twritten and ve";
  auto issue = [&] {
    CliProcess p;
    p.PipeInput();
    EXPECT_TRUE(p.Start({"issue", "--count", "1", "--no-backup", "card.txt"},
                        {{"MORVIDT_COM1", "sim:reader:" + image_}, {"LC_ALL", "C.UTF-8"}, {"XDG_STATE_HOME", StateHome()}}));
    return p.Finish(kDeadline);
  };
  fs::create_directories(StateHome() + "/morvidt");
  WriteFile(LogPath(), cut);
  Result r = issue();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u) << ReadFile(LogPath());
  EXPECT_EQ(log[0], cut);
  EXPECT_EQ(Fields(log[1]).size(), 5u) << log[1];
  EXPECT_EQ(Fields(log[1])[1], "written and verified");

  ASSERT_EQ(unlink(LogPath().c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", LogPath().c_str()), 0);
  ASSERT_EQ(rename(Spare(1).c_str(), image_.c_str()), 0);
  r = issue();
  EXPECT_EQ(r.status, 8) << r.err;
  EXPECT_TRUE(r.out.ends_with("Cards refused: 0\nLog: " + LogPath() + " (1 line not written)\n")) << r.out;
  EXPECT_TRUE(r.err.starts_with(Line(kBlad, "b\xB3\xB9" "d otwarcia p.wy.", LogPath()) + "morvidt-cli: " + LogPath() +
                                ": the log cannot be written: No space left on device"))
      << r.err;
  EXPECT_EQ(InSlot(), Written(1)) << "the card itself is issued";
}

// Blank cards (every byte zero: a new card) are issued as any other: each backup holds
// its card byte for byte in the backup's own form, the log says the card was blank,
// and writing the backup puts the blank card back.
TEST_F(CliIssue, BlankCardsAreIssuedAndTheirBackupsPutThemBack) {
  const sim::CardMemory blank{};
  ASSERT_TRUE(sim::SaveCardImage(image_, blank));
  ASSERT_TRUE(sim::SaveCardImage(Spare(1), blank));
  const std::map<std::string, std::string> env = {
      {"MORVIDT_COM1", "sim:reader:" + image_}, {"LC_ALL", "C.UTF-8"}, {"XDG_STATE_HOME", StateHome()}};
  CliProcess p;
  p.PipeInput();
  ASSERT_TRUE(p.Start({"issue", "--count", "2", "card.txt"}, env));
  const bool first = WaitFor([&] { return LogHas(1); });
  if (first) Swap(0, 1);
  Result r = p.Finish(kDeadline);
  ASSERT_TRUE(first);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u);
  std::string backups[2];
  for (int k = 0; k < 2; ++k) {
    const std::vector<std::string> f = Fields(log[static_cast<size_t>(k)]);
    ASSERT_EQ(f.size(), 5u) << log[static_cast<size_t>(k)];
    EXPECT_EQ(f[1], "written and verified");
    EXPECT_EQ(f[4], "blank");
    backups[k] = f[3];
  }
  // The second card is still in the slot; the first goes back in after it.
  for (int k : {1, 0}) {
    if (k == 0) {
      ASSERT_EQ(rename((dir_.Path() + "/out0.img").c_str(), image_.c_str()), 0);
    }
    EXPECT_NE(InSlot(), blank) << "card " << k + 1 << " is issued";
    Result back = RunCli({"write", "--no-backup", backups[k]}, env);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(InSlot(), blank) << "card " << k + 1 << " from " << backups[k];
  }
}

// On a full file system (a small tmpfs in a mount namespace of the program's own, where
// the system lets one be made) an outcome that fits only in part is taken back out of
// the log, which keeps ending with a whole line, and the exit status says it is missing.
TEST_F(CliIssue, FullDiskLeavesNoPartOfALogLine) {
  if (std::system("unshare -rm true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace may be made here (unshare -rm)";
  const std::string state = StateHome(), kept = dir_.Path() + "/kept.log";
  fs::create_directories(state);
  // The log fills its first page but for a few bytes; a filler takes every other page.
  const std::string script =
      "mount -t tmpfs -o size=16k tmpfs '" + state + "' && mkdir '" + state + "/morvidt' && "
      "head -c 4090 /dev/zero | tr '\\0' x > '" + state + "/morvidt/issue.log' && echo >> '" + state +
      "/morvidt/issue.log' && { dd if=/dev/zero of='" + state + "/filler' bs=4096 count=8 2>/dev/null; true; } && "
      "\"$0\" \"$@\"; s=$?; cp '" + state + "/morvidt/issue.log' '" + kept + "'; exit $s";
  CliProcess p;
  p.PipeInput();
  ASSERT_TRUE(p.Start({"issue", "--count", "1", "--no-backup", "card.txt"},
                      {{"MORVIDT_COM1", "sim:reader:" + image_}, {"LC_ALL", "C.UTF-8"}, {"XDG_STATE_HOME", state}},
                      false, {"unshare", "-rm", "sh", "-c", script}));
  Result r = p.Finish(kDeadline);
  EXPECT_EQ(r.status, 8) << r.err;
  EXPECT_TRUE(r.out.ends_with(" (1 line not written)\n")) << r.out;
  EXPECT_EQ(ReadFile(kept), std::string(4090, 'x') + "\n");
  EXPECT_EQ(InSlot(), Written(0));
}

}  // namespace
