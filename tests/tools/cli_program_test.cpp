// morvidt-cli run as a program on a simulated reader whose card lives in an image file:
// round trips, exit statuses with their messages, and a signal in the middle of a write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "editor/plikdanych.h"
#include "sim/cardimage.h"
#include "tests/editor/card_helpers.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_process.h"

namespace {

using namespace cardtest;
using namespace clitest;

constexpr int kNewNet = 9;

class CliProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    image_ = dir_.Path() + "/card.img";
    oldCard_ = RandomCard(5);
    for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(oldCard_, i, Digits(1, i));
    Cell(oldCard_, kAdresNumeruSieci) = 3;
    ASSERT_TRUE(sim::SaveCardImage(image_, oldCard_));
    for (int i = 0; i < LiczbaRekordow; ++i) records_[i] = Digits(7, i);
    WriteFile("card.txt", CardFile(kNewNet, records_));
    WriteFile(NazwaPlikuDanych, kOldFile);
  }

  std::map<std::string, std::string> Env() const {
    return {{"MORVIDT_COM1", "sim:reader:" + image_}, {"LC_ALL", "C.UTF-8"}, {"XDG_STATE_HOME", StateHome()}};
  }

  std::string StateHome() const { return dir_.Path() + "/state"; }

  sim::CardMemory Card() const {
    sim::CardMemory card{};
    EXPECT_EQ(sim::LoadCardImage(image_, card), sim::ImageLoad::Loaded);
    return card;
  }

  // The old card as read -o writes it.
  std::string OldText() const {
    std::string records[LiczbaRekordow];
    for (int i = 0; i < LiczbaRekordow; ++i) records[i] = Digits(1, i);
    return CardFile(3, records);
  }

  sim::CardMemory NewCard() const {
    sim::CardMemory card = oldCard_;
    Cell(card, kAdresNumeruSieci) = kNewNet;
    for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(card, i, records_[i]);
    return card;
  }

  testcommon::WorkDir dir_;
  std::string image_;
  sim::CardMemory oldCard_{};
  std::string records_[LiczbaRekordow];
};

TEST_F(CliProgram, WriteThenReadStatusOnAnotherPort) {
  Result w = RunCli({"write", "card.txt"}, Env());
  EXPECT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.err, Line(kKomunikat, kSukces));
  EXPECT_TRUE(w.out.starts_with("backup: " + StateHome() + "/morvidt/backups/card-")) << w.out;
  EXPECT_EQ(Card(), NewCard());
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), CardFile(kNewNet, records_));

  Result r = RunCli({"read"}, Env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, CardFile(kNewNet, records_));
  EXPECT_EQ(r.err, "");

  ASSERT_EQ(unlink(NazwaPlikuDanych), 0);
  Result o = RunCli({"read", "-o", "copy.txt"}, Env());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(ReadFile("copy.txt"), CardFile(kNewNet, records_));
  EXPECT_FALSE(fs::exists(NazwaPlikuDanych)) << "read never writes the data file";

  // Port 3 is the reader; port 1 names nothing.
  Result s = RunCli({"status", "--port", "3"},
                    {{"MORVIDT_COM1", "/nonexistent/tty"}, {"MORVIDT_COM3", "sim:reader:" + image_}});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, "port 3: reader present, card present and accessible (status byte 0x0F)\n"
                   "port map: MORVIDT_COM3=sim:reader:" + image_ + "\n"
                   "device: simulated device reader (argument " + image_ + ")\n");
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(Card(), NewCard());
}

// A card file edited on Linux, its lines ending in LF alone or mixed, is the same card;
// the file stays as it is and morvidt.txt is written with CR LF.
TEST_F(CliProgram, WriteTakesLfAndMixedLineEnds) {
  const std::string crlf = CardFile(kNewNet, records_);
  std::string lf, mixed;
  int line = 0;
  for (size_t i = 0; i < crlf.size(); ++i) {
    if (crlf.compare(i, 2, "\r\n") != 0) {
      lf += crlf[i];
      mixed += crlf[i];
      continue;
    }
    lf += '\n';
    mixed += ++line % 2 ? "\n" : "\r\n";
    ++i;
  }
  // A comment and a blank line, as an editor's user may add them.
  lf = ";edited with nano\n\n" + lf;
  for (const std::string &file : {lf, mixed}) {
    ASSERT_TRUE(sim::SaveCardImage(image_, oldCard_));
    WriteFile(NazwaPlikuDanych, kOldFile);
    WriteFile("edited.txt", file);

    Result w = RunCli({"write", "edited.txt"}, Env());

    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.err, Line(kKomunikat, kSukces));
    EXPECT_EQ(Card(), NewCard());
    EXPECT_EQ(ReadFile(NazwaPlikuDanych), crlf);
    EXPECT_EQ(ReadFile("edited.txt"), file);
  }
}

TEST_F(CliProgram, VerifiedCardButReadOnlyDataFile) {
  ASSERT_EQ(chmod(NazwaPlikuDanych, 0444), 0);

  Result w = RunCli({"write", "card.txt"}, Env());

  EXPECT_EQ(w.status, 8);
  EXPECT_EQ(w.err, Line(kBlad, kZapisPliku) +
                       "morvidt-cli: the card is written and verified; only morvidt.txt in the working directory "
                       "could not be saved\n");
  EXPECT_EQ(Card(), NewCard());
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), kOldFile);
}

TEST_F(CliProgram, Help) {
  Result h = RunCli({"write", "--help"}, Env());
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out.rfind("Usage: morvidt-cli read", 0), 0u) << h.out;
  for (const char *part : {"MORVIDT_COM<N>", "  64 ", "  234 ", "130"}) EXPECT_NE(h.out.find(part), std::string::npos) << part;
  EXPECT_EQ(h.err, "");
  EXPECT_EQ(Card(), oldCard_);
}

// A card whose first record holds odd bytes. On a terminal every byte shows and none
// acts as a control byte; to a file or pipe the bytes go as they are when the card
// file can carry them, and otherwise nothing is written and the record is named.
struct OddRecordCase {
  const char *name;
  std::string record;  // 13 bytes on the card
  std::string shown;   // what a UTF-8 terminal shows of it
  bool carried;        // a card file can hold it
};
void PrintTo(const OddRecordCase &c, std::ostream *os) { *os << c.name; }

class CliOddRecord : public CliProgram, public ::testing::WithParamInterface<OddRecordCase> {
 protected:
  // The old card's text with record 1 replaced.
  std::string Text(const std::string &record1) const {
    std::string records[LiczbaRekordow];
    for (int i = 0; i < LiczbaRekordow; ++i) records[i] = i == 0 ? record1 : Digits(1, i);
    return CardFile(3, records);
  }
};

TEST_P(CliOddRecord, TerminalFileAndBack) {
  const OddRecordCase &c = GetParam();
  ASSERT_EQ(c.record.size(), 13u);
  sim::CardMemory card = oldCard_;
  PutRecord(card, 0, c.record);
  ASSERT_TRUE(sim::SaveCardImage(image_, card));

  Result tty = RunCli({"read"}, Env(), true);
  EXPECT_EQ(tty.status, 0) << tty.err;
  EXPECT_EQ(tty.out, Text(c.shown));

  Result pipe = RunCli({"read"}, Env());
  Result file = RunCli({"read", "-o", "copy.txt"}, Env());
  if (c.carried) {
    EXPECT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(pipe.out, Text(c.record));
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(ReadFile("copy.txt"), Text(c.record));
    // The copy reads back as this card, which write refuses as the window would:
    // a record of anything but digits.
    Result w = RunCli({"write", "copy.txt"}, Env());
    EXPECT_EQ(w.status, 12) << w.err;
    EXPECT_EQ(w.err, Line(kBlad, "niepop. dane p.we.", "copy.txt") + "morvidt-cli: copy.txt: line 5: a value a card "
                                                                       "does not take (a network number 0 to 15, records of 13 digits)\n");
  } else {
    const std::string why = "morvidt-cli: record $1 (the window's Rekord 0) holds " + c.shown;
    EXPECT_EQ(pipe.status, 240);
    EXPECT_EQ(pipe.out, "");
    EXPECT_TRUE(pipe.err.starts_with(Line(kBlad, "b\xB3\xB9" "d zapisu do p.wy.", "standard output") + why))
        << pipe.err;
    EXPECT_EQ(file.status, 240);
    EXPECT_TRUE(file.err.starts_with(Line(kBlad, "b\xB3\xB9" "d zapisu do p.wy.", "copy.txt") + why)) << file.err;
    EXPECT_FALSE(fs::exists("copy.txt"));
  }
  // Its backup holds it byte for byte, and puts it back; morvidt.txt, which cannot
  // hold it, keeps the card written before.
  Result w = RunCli({"write", "--backup", "odd.txt", "card.txt"}, Env());
  EXPECT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(Card(), NewCard());
  // Compared on a terminal, the backup's side shows its bytes as read does.
  Result d = RunCli({"diff", "odd.txt"}, Env(), true);
  EXPECT_EQ(d.status, 237) << d.err;
  EXPECT_NE(d.out.find("  " + c.shown + "\n"), std::string::npos) << d.out;
  EXPECT_EQ(d.out.find('\x1b'), std::string::npos) << d.out;
  Result back = RunCli({"write", "odd.txt"}, Env());
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(Card(), card);
  EXPECT_EQ(back.err, "morvidt-cli: the card is written and verified; morvidt.txt is left as it was, as a card file "
                      "cannot hold this card's records\n");
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), CardFile(kNewNet, records_));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliOddRecord,
    ::testing::Values(
        OddRecordCase{"ClearScreen", "12\x1b[2J\xB9" "456789", "12\\x1b[2J\xC4\x85" "456789", true},
        OddRecordCase{"BackslashAndDelete", "1\\x1b\x7f" "0000000", "1\\\\x1b\\x7f0000000", true},
        OddRecordCase{"Tab", "123456\t789012", "123456\\x09789012", false},
        OddRecordCase{"CarriageReturn", "123456\r789012", "123456\\x0d789012", false},
        OddRecordCase{"LineFeed", "\n234567890123", "\\x0a234567890123", false},
        OddRecordCase{"ZeroByte", std::string("1234567890\0" "12", 13), "1234567890\\x0012", false}),
    [](const ::testing::TestParamInfo<OddRecordCase> &p) { return std::string(p.param.name); });

// A blank card (every byte zero) read to a pipe: one short reason, how many records and
// the first of them, not every record.
TEST_F(CliProgram, BlankCardToAPipeIsToldInOneShortLine) {
  ASSERT_TRUE(sim::SaveCardImage(image_, sim::CardMemory{}));
  Result r = RunCli({"read"}, Env());
  EXPECT_EQ(r.status, 240);
  std::string zeros;
  for (int k = 0; k < 13; ++k) zeros += "\\x00";
  EXPECT_EQ(r.err, Line(kBlad, "b\xB3\xB9" "d zapisu do p.wy.", "standard output") +
                       "morvidt-cli: 16 records hold a TAB, CR, LF or zero byte (\\x09, \\x0d, \\x0a, \\x00), which a "
                       "card file cannot carry; the first, record $1 (the window's Rekord 0), holds " +
                       zeros + "; nothing was written (on a terminal, read shows them)\n");
}

// write keeps the card as it was, where asked, before it writes; a backup that cannot
// be saved leaves the card alone.
struct BackupCase {
  const char *name;
  std::vector<std::string> options;
  std::string backup;  // the file expected to hold the old card: "state" for the default place
  int status;
};
void PrintTo(const BackupCase &c, std::ostream *os) { *os << c.name; }

class CliBackup : public CliProgram, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(CliBackup, KeepsTheCardAsItWas) {
  const BackupCase &c = GetParam();
  std::vector<std::string> args = {"write"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back("card.txt");

  Result w = RunCli(args, Env());

  EXPECT_EQ(w.status, c.status) << w.err;
  const fs::path backups = StateHome() + "/morvidt/backups";
  std::string backup = c.backup;
  if (c.backup == "state") {
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(backups)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    backup = files[0].string();
    EXPECT_TRUE(files[0].filename().string().starts_with("card-20")) << backup;
    EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  } else {
    EXPECT_FALSE(fs::exists(backups));
  }
  if (c.status == 0) {
    EXPECT_EQ(w.out, backup.empty() ? "" : "backup: " + backup + "\n");
    if (!backup.empty()) {
      EXPECT_EQ(ReadFile(backup), OldText());
    }
    EXPECT_EQ(w.err, Line(kKomunikat, kSukces));
    EXPECT_EQ(Card(), NewCard());
  } else {
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(w.err, Line(kBlad, "b\xB3\xB9" "d otwarcia p.wy.", c.backup) +
                         "morvidt-cli: the backup could not be saved (No such file or directory), so the card was "
                         "not written\n");
    EXPECT_EQ(Card(), oldCard_);
    EXPECT_EQ(ReadFile(NazwaPlikuDanych), kOldFile);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CliBackup,
                         ::testing::Values(BackupCase{"InStateDirectory", {}, "state", 0},
                                           BackupCase{"Off", {"--no-backup"}, "", 0},
                                           BackupCase{"Named", {"--backup", "kept.txt"}, "kept.txt", 0},
                                           BackupCase{"NamedCannotBeSaved", {"--backup=nodir/kept.txt"}, "nodir/kept.txt", 238}),
                         [](const ::testing::TestParamInfo<BackupCase> &p) { return std::string(p.param.name); });

// diff compares the card with a file field by field; a file that does not load is
// told as write tells it.
struct DiffCase {
  const char *name;
  int network;
  std::vector<int> changed;  // records changed in the file
  std::string file;          // the file named; missing.txt is not there
  int status;
  std::string out;
  std::string err;
};
void PrintTo(const DiffCase &c, std::ostream *os) { *os << c.name; }

class CliDiff : public CliProgram, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(CliDiff, ComparesFieldByField) {
  const DiffCase &c = GetParam();
  std::string records[LiczbaRekordow];
  for (int i = 0; i < LiczbaRekordow; ++i) records[i] = Digits(1, i);
  for (int i : c.changed) records[i] = Digits(8, i);
  WriteFile("in.txt", CardFile(c.network, records));

  Result d = RunCli({"diff", c.file}, Env());

  EXPECT_EQ(d.status, c.status) << d.err;
  EXPECT_EQ(d.out, c.out);
  EXPECT_EQ(d.err, c.err);
  EXPECT_EQ(Card(), oldCard_);
  EXPECT_FALSE(fs::exists(StateHome())) << "diff keeps no backup";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliDiff,
    ::testing::Values(DiffCase{"Equal", 3, {}, "in.txt", 0, "the card equals in.txt\n", ""},
                      DiffCase{"NetworkAndTwoRecords", 12, {1, 14}, "in.txt", 237,
                               "field           card           in.txt\n"
                               "network number  3              12\n"
                               "record 2        " + Digits(1, 1) + "  " + Digits(8, 1) + "\n"
                               "record 15       " + Digits(1, 14) + "  " + Digits(8, 14) + "\n",
                               ""},
                      DiffCase{"MissingFile", 3, {}, "missing.txt", 6, "",
                               Line(kBlad, "b\xB3\xB9" "d otwarcia p.we.", "missing.txt")}),
    [](const ::testing::TestParamInfo<DiffCase> &p) { return std::string(p.param.name); });

struct Failure {
  const char *name;
  std::vector<std::string> args;
  std::string com1;     // empty: the card image
  std::string inFile;   // written to "in.txt" first when not empty
  int status;
  std::string message;  // the whole of standard error; empty: a usage error
};
void PrintTo(const Failure &f, std::ostream *os) { *os << f.name; }

const std::string kOtwarciaWe = "b\xB3\xB9" "d otwarcia p.we.";
const std::string kOtwarciaWy = "b\xB3\xB9" "d otwarcia p.wy.";
const std::string kFormatWe = "niepop. format p.we.";
const std::string kDaneWe = "niepop. dane p.we.";

// The reasons under a card file's message.
const std::string kEndsEarly =
    "before the card's twenty lines (three # lines, the network number, the records $1 to $16)\n";
const std::string kBadValue = "a value a card does not take (a network number 0 to 15, records of 13 digits)\n";
const std::string kBadLayout =
    "not where a card file has it (three # lines, a $ line with the network number, the records $1 to $16 with "
    "TAB and 13 digits, lines of at most 255 characters)\n";
const std::string kTooLarge = "larger than any card file (1 MiB at most); not read on\n";

std::string FileWith(const std::string &network, int gapRecord, const std::string &record5) {
  std::string s = "#\r\n#\r\n#\r\n$" + network + "\r\n";
  for (int n = 1; n <= LiczbaRekordow; ++n) {
    s += "$" + std::to_string(n);
    if (n != gapRecord) s += "\t" + (n == 5 ? record5 : Digits(4, n));
    s += "\r\n";
  }
  return s;
}

std::string LfOnly(std::string crlf) {
  std::erase(crlf, '\r');
  return crlf;
}

class CliFailure : public CliProgram, public ::testing::WithParamInterface<Failure> {};

TEST_P(CliFailure, ExitStatusAndMessage) {
  const Failure &f = GetParam();
  if (!f.inFile.empty()) WriteFile("in.txt", f.inFile);
  auto env = Env();
  if (!f.com1.empty()) env["MORVIDT_COM1"] = f.com1;

  Result r = RunCli(f.args, env);

  EXPECT_EQ(r.status, f.status) << r.err;
  if (f.message.empty()) {
    // One line: what is wrong, then where to look.
    EXPECT_EQ(r.err.rfind("morvidt-cli: ", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(" (try 'morvidt-cli --help')\n")) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  } else {
    EXPECT_EQ(r.err, f.message);
  }
  // A status names the port it opened, whatever the reader said.
  if (!f.args.empty() && f.args[0] == "status" && f.status != 64)
    EXPECT_EQ(r.out, "port map: MORVIDT_COM1=" + f.com1 + "\ndevice: simulated device loop\n");
  else
    EXPECT_EQ(r.out, "");
  EXPECT_EQ(Card(), oldCard_);
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), kOldFile);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliFailure,
    ::testing::Values(
        Failure{"MissingInput", {"write", "missing.txt"}, "", "", 6, Line(kBlad, kOtwarciaWe, "missing.txt")},
        Failure{"DefaultInputWrongLayout", {"write"}, "", "", 11,
                Line(kBlad, kFormatWe, "morvidt.txt") + "morvidt-cli: morvidt.txt: it ends at line 5, " + kEndsEarly},
        Failure{"LetterInRecord", {"write", "in.txt"}, "", FileWith("2", 0, "00000000000x1"), 12,
                Line(kBlad, kDaneWe, "in.txt") + "morvidt-cli: in.txt: line 9: " + kBadValue},
        Failure{"LfFileLetterInRecord", {"write", "in.txt"}, "", LfOnly(FileWith("2", 0, "00000000000x1")), 12,
                Line(kBlad, kDaneWe, "in.txt") + "morvidt-cli: in.txt: line 9: " + kBadValue},
        Failure{"NetworkNotANumber", {"write", "in.txt"}, "", FileWith("5x", 0, Digits(4, 5)), 12,
                Line(kBlad, kDaneWe, "in.txt") + "morvidt-cli: in.txt: the network number 5x is no number\n"},
        Failure{"LongLine", {"diff", "in.txt"}, "", ";\r\n" + FileWith("2", 0, std::string(300, '1')), 11,
                Line(kBlad, kFormatWe, "in.txt") + "morvidt-cli: in.txt: line 10: " + kBadLayout},
        Failure{"LargerThanAnyCardFile", {"write", "in.txt"}, "", FileWith("2", 0, Digits(4, 5)) + std::string(1 << 20, ';'),
                11, Line(kBlad, kFormatWe, "in.txt") + "morvidt-cli: in.txt: " + kTooLarge},
        Failure{"InputThatNeverEnds", {"diff", "/dev/zero"}, "", "", 11,
                Line(kBlad, kFormatWe, "/dev/zero") + "morvidt-cli: /dev/zero: " + kTooLarge},
        Failure{"RecordMissing", {"write", "in.txt"}, "", FileWith("2", 7, Digits(4, 5)), 234, Line(kBlad, kRekord)},
        Failure{"NoSuchPort", {"read"}, "/nonexistent/tty", "", 44,
                Line(kBlad, kNiezainicjowany) + "morvidt-cli: port 1, MORVIDT_COM1=/nonexistent/tty: no such device\n"},
        Failure{"LoopBackPlug", {"status"}, "sim:loop", "", 54, Line(kBlad, kZlyTyp)},
        Failure{"OutputDirectoryMissing", {"read", "-o", "nodir/out.txt"}, "", "", 8,
                Line(kBlad, kOtwarciaWy, "nodir/out.txt")},
        Failure{"NoCommand", {}, "", "", 64, ""},
        Failure{"UnknownCommand", {"erase"}, "", "", 64, ""},
        Failure{"PortZero", {"read", "--port", "0"}, "", "", 64, ""},
        Failure{"PortWithoutNumber", {"status", "--port"}, "", "", 64, ""},
        Failure{"OutputForWrite", {"write", "-o", "x.txt"}, "", "", 64, ""},
        Failure{"ExtraArgument", {"read", "extra"}, "", "", 64, ""},
        Failure{"UnknownOption", {"status", "--verbose"}, "", "", 64, ""},
        Failure{"IssueMissingInput", {"issue", "missing.txt"}, "", "", 6, Line(kBlad, kOtwarciaWe, "missing.txt")},
        Failure{"CountForWrite", {"write", "--count", "2"}, "", "", 64, ""},
        Failure{"CountZero", {"issue", "--count=0"}, "", "", 64, ""},
        Failure{"BackupOverTheInput", {"write", "--backup", "./card.txt", "card.txt"}, "", "", 64, ""},
        Failure{"BackupOverTheDataFile", {"write", "--backup", "morvidt.txt", "card.txt"}, "", "", 64, ""},
        Failure{"BackupAndNoBackup", {"write", "--backup", "x.txt", "--no-backup"}, "", "", 64, ""}),
    [](const ::testing::TestParamInfo<Failure> &p) { return std::string(p.param.name); });

// A signal while the card is being written ends the command at the next byte: exit
// status 128 + the signal, the data file as it was.
class CliSignal : public CliProgram, public ::testing::WithParamInterface<int> {};

TEST_P(CliSignal, StopsWriteLeavingDataFile) {
  CliProcess p;
  ASSERT_TRUE(p.Start({"write", "card.txt"}, Env()));
  // The network number is the first item stored; sixteen records and the read-back
  // are still to come when it shows in the image.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < deadline) {
    sim::CardMemory card{};
    started = sim::LoadCardImage(image_, card) == sim::ImageLoad::Loaded && Cell(card, kAdresNumeruSieci) == kNewNet;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(started);
  ASSERT_EQ(kill(p.Pid(), GetParam()), 0);

  Result r = p.Finish();

  EXPECT_EQ(r.status, 128 + GetParam()) << r.err;
  EXPECT_EQ(r.err,
            "morvidt-cli: stopped by a signal; the port is closed, morvidt.txt is unchanged; the card may be "
            "partly written\n");
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), kOldFile);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignal, ::testing::Values(SIGINT, SIGTERM));

}  // namespace
