// morvidt-cli's commands run in-process on a simulated reader set up with faults that
// only a test can inject: every reader, card and verification failure ends with its
// message on standard error, its number as the exit status, the port closed and the
// data file as it was.
#include <gtest/gtest.h>

#include <functional>

#include "editor/plikdanych.h"
#include "serial/comm.h"
#include "tests/editor/card_helpers.h"
#include "tests/tools/cli_files.h"
#include "tools/cli/cli.h"

namespace {

using namespace cardtest;
using namespace clitest;

struct Output {
  int status;
  std::string out;
  std::string err;
};

Output RunMain(std::vector<std::string> args) {
  args.insert(args.begin(), "morvidt-cli");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int status = cli::Main(static_cast<int>(args.size()), argv.data());
  Output o{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
  return o;
}

struct ReaderFailure {
  const char *name;
  std::function<void(sim::CardReader &)> setUp;
  std::vector<std::string> args;
  int status;
  std::string text;
  std::string after = "";  // a further line on standard error
  bool cardUntouched = false;
};
void PrintTo(const ReaderFailure &f, std::ostream *os) { *os << f.name; }

class CliMain : public ::testing::TestWithParam<ReaderFailure> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    sim::CardMemory card = RandomCard(8);
    for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(card, i, Digits(1, i));
    ASSERT_TRUE(sim_.Reader().SetCard(card));
    std::string records[LiczbaRekordow];
    for (int i = 0; i < LiczbaRekordow; ++i) records[i] = Digits(6, i);
    WriteFile("card.txt", CardFile(11, records));
    WriteFile(NazwaPlikuDanych, kOldFile);
  }

  testcommon::WorkDir dir_;
  testcommon::ScopedEnv state_{"XDG_STATE_HOME", dir_.Path() + "/state"};
  SimulatedPort sim_{1, "cli-main-reader"};
};

TEST_P(CliMain, ReaderFailure) {
  const ReaderFailure &f = GetParam();
  f.setUp(sim_.Reader());
  const sim::CardMemory before = sim_.Reader().Card();

  Output o = RunMain(f.args);

  EXPECT_EQ(o.status, f.status) << o.err;
  EXPECT_EQ(o.err, Line(kBlad, f.text) + f.after);
  if (f.cardUntouched) {
    EXPECT_EQ(sim_.Reader().Card(), before);
    EXPECT_EQ(CommandCount(sim_.Reader(), sim::WriteBlockByte), 0);
  }
  // A status names the port it opened, whatever the reader said.
  EXPECT_EQ(o.out, f.args[0] == "status"
                       ? "port map: MORVIDT_COM1=sim:cli-main-reader\ndevice: simulated device cli-main-reader\n"
                       : "");
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), kOldFile);
  EXPECT_TRUE(CommPort == nullptr || !CommPort->IsOpen());
}

constexpr int kRecord4Digit2 = AdresBlokuRekordu(4) + PozycjaRekordu + 2;

INSTANTIATE_TEST_SUITE_P(
    Table, CliMain,
    ::testing::Values(
        ReaderFailure{"NoCard", [](sim::CardReader &r) { r.SetStatus(0x0E); }, {"status"}, 53, kBrakKarty},
        ReaderFailure{"CardLocked", [](sim::CardReader &r) { r.SetStatus(0x07); }, {"read"}, 56, kZablokowana},
        ReaderFailure{"NoReader", [](sim::CardReader &r) { r.SetLoopback(false); }, {"read"}, 45, kNiepodlaczony},
        ReaderFailure{"Nak", [](sim::CardReader &r) { r.Inject({sim::Step::Command, sim::FaultKind::Nak}); },
                      {"read", "-o", "out.txt"}, 48, kNak},
        ReaderFailure{"Silence",
                      [](sim::CardReader &r) {
                        r.Inject({sim::Step::ByteRequest, sim::FaultKind::Silence, 0, 3, 1});
                      },
                      {"read"}, 47, kTimeoutOdbierania},
        // The card leaves after the opening and three stores, before the status test of the
        // third record.
        ReaderFailure{"CardPulledDuringWrite", [](sim::CardReader &r) { r.RemoveCardAfter(9); },
                      {"write", "--no-backup", "card.txt"}, 53, kBrakKarty},
        ReaderFailure{"RecordStoredWrongly", [](sim::CardReader &r) { r.SetFaultyCell(kRecord4Digit2, 0x01); },
                      {"write", "--no-backup", "card.txt"}, 236, kWeryfikacjaRekordu},
        ReaderFailure{"NetworkStoredWrongly", [](sim::CardReader &r) { r.SetFaultyCell(kAdresNumeruSieci, 0x04); },
                      {"write", "--no-backup", "card.txt"}, 235, kWeryfikacjaSieci},
        // The card read for its backup stops at a silent byte: it is not written.
        ReaderFailure{"WriteOfCardThatCannotBeRead",
                      [](sim::CardReader &r) { r.Inject({sim::Step::ByteRequest, sim::FaultKind::Silence, 0, 3, 1}); },
                      {"write", "card.txt"}, 47, kTimeoutOdbierania,
                      "morvidt-cli: the card could not be read for its backup, so it was not written; --no-backup "
                      "writes it without one\n",
                      true},
        // No card: nothing to keep and nothing written, told as without a backup.
        ReaderFailure{"WriteWithoutCard", [](sim::CardReader &r) { r.SetStatus(0x0E); }, {"write", "card.txt"}, 53,
                      kBrakKarty, "", true},
        ReaderFailure{"DiffWithoutCard", [](sim::CardReader &r) { r.SetStatus(0x0E); }, {"diff", "card.txt"}, 53,
                      kBrakKarty}),
    [](const ::testing::TestParamInfo<ReaderFailure> &p) { return std::string(p.param.name); });

}  // namespace

namespace {

using namespace cardtest;
using namespace clitest;

const std::string kUtrata =
    "Utracono po\xB3\xB9"
    "czenie z czytnikiem";
const std::string kUtrataPodczasZapisu = kUtrata +
                                         " podczas zapisu karty\nKarta mo\xBF"
                                         "e by\xE6 zapisana tylko cz\xEA\x9C"
                                         "ciowo.";
const std::string kZniknal =
    "morvidt-cli: port 1, MORVIDT_COM1=sim:cli-gone-reader (simulated device cli-gone-reader): the "
    "device went away mid-command (unplugged, switched off, or the network serial server's "
    "connection lost)\n";

// A reader whose line goes away in the middle of a command: the message says so, with
// a status of its own for a write, which also says how to put the backup back; that
// command then puts the card back as it was.
class CliReaderGone : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    old_ = RandomCard(9);
    for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(old_, i, Digits(2, i));
    Cell(old_, kAdresNumeruSieci) = 5;  // a number a card file carries as it is
    ASSERT_TRUE(sim_.Reader().SetCard(old_));
    for (int i = 0; i < LiczbaRekordow; ++i) records_[i] = Digits(7, i);
    WriteFile("card.txt", CardFile(11, records_));
    WriteFile(NazwaPlikuDanych, kOldFile);
  }

  testcommon::WorkDir dir_;
  testcommon::ScopedEnv state_{"XDG_STATE_HOME", dir_.Path() + "/state"};
  SimulatedPort sim_{1, "cli-gone-reader"};
  sim::CardMemory old_{};
  std::string records_[LiczbaRekordow];
};

TEST_F(CliReaderGone, MidWriteThenTheBackupPutsTheCardBack) {
  // Gone as record 1 is stored: the network number and record 0 are new.
  sim_.Reader().LoseLineAfterStores(2);
  Output o = RunMain({"write", "card.txt"});

  EXPECT_EQ(o.status, 241) << o.err;
  ASSERT_EQ(o.out.rfind("backup: ", 0), 0u) << o.out;
  const std::string backup = o.out.substr(8, o.out.size() - 9);
  EXPECT_EQ(o.err, Line(kBlad, kUtrataPodczasZapisu) + kZniknal +
                       "morvidt-cli: the card may be partly written; once the reader is back, put "
                       "it back as it was with: morvidt-cli write '" +
                       backup + "'\n");
  sim::CardMemory partly = old_;
  Cell(partly, kAdresNumeruSieci) = 11;
  PutRecord(partly, 0, records_[0]);
  EXPECT_EQ(sim_.Reader().Card(), partly);
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), kOldFile);
  EXPECT_TRUE(CommPort == nullptr || !CommPort->IsOpen());

  // Plugged in again: the hint's command puts back the card as it was.
  sim_.Line().SetVanished(false);
  o = RunMain({"write", backup});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(sim_.Reader().Card(), old_);
}

TEST_F(CliReaderGone, MidReadAndAtTheStart) {
  // At the third block read (the network number, records 0 and 1 read before it).
  sim_.Device().At(0x04, 3, [this](ScriptedReader &) { sim_.Line().SetVanished(true); });
  Output o = RunMain({"read"});
  EXPECT_EQ(o.status, 58) << o.err;
  EXPECT_EQ(o.err, Line(kBlad, kUtrata) + kZniknal);
  EXPECT_EQ(o.out, "");

  // Still gone: the port does not open, and that is the reason given.
  o = RunMain({"write", "--no-backup", "card.txt"});
  EXPECT_EQ(o.status, 44) << o.err;
  EXPECT_EQ(o.err, Line(kBlad, kNiezainicjowany) +
                       "morvidt-cli: port 1, MORVIDT_COM1=sim:cli-gone-reader: the simulated "
                       "device is unplugged\n");
  EXPECT_EQ(sim_.Reader().Card(), old_);
}

}  // namespace
