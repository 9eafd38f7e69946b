// The card commands from the window: real clicks on "Odczytaj" and "Zapisz", through
// the editor, the reader link and the port layer to the simulated reader behind the
// port map. Every command ends with exactly one message box (none for a good read),
// shown while the buttons are disabled and the hourglass is on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "app/fEdycja.h"
#include "editor/plikdanych.h"
#include "platform/text/cp1250.h"
#include "tests/common/freeport.h"
#include "tests/common/portmapfiles.h"
#include "tests/editor/card_helpers.h"

namespace {

using namespace cardtest;

const std::string kStaryPlik = "#\r\n#\r\n#\r\n$3\r\n";
const std::string kUtrataPodczasZapisu = "Utracono po\xB3\xB9" "czenie z czytnikiem podczas zapisu karty\n"
                                         "Karta mo\xBF" "e by\xE6 zapisana tylko cz\xEA\x9C" "ciowo.";

// The window's one failure box: the system's text exactly as it stands, then, after an
// empty line, what the window adds (why, and what to do next). Returns the addition.
std::string ExpectOneWindowError(const std::vector<Box> &boxes, const std::string &text) {
  if (boxes.size() != 1u) {
    ADD_FAILURE() << boxes.size() << " boxes" << (boxes.empty() ? "" : ": " + boxes.back().text);
    return {};
  }
  const std::string &shown = boxes[0].text;
  const size_t end = shown.find("\n\n");
  EXPECT_EQ(shown.substr(0, end), text);
  EXPECT_EQ(boxes[0].caption, kBlad);
  EXPECT_EQ(boxes[0].flags, kStylBledu);
  return end == std::string::npos ? std::string() : shown.substr(end + 2);
}

// Puts a window in front of a simulated reader holding a known card. recorder_ calls InsideBox for
// each box, which notes in busyInBox_ whether the command still looked busy;
// ExpectIdleAndBusyInBoxes judges those notes afterwards. recorder_ is declared after busyInBox_,
// so it is destroyed first and cannot call into a vector that is gone.
class CardCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    ZerowanieStanuEdytora();
    // Only the records and the network number are overwritten below. The other cells keep what
    // RandomCard gave, so comparing whole cards also catches a write to a wrong address.
    oldCard_ = RandomCard(21);
    for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(oldCard_, i, Digits(5, i));
    // The window shows only the low four bits of this byte: 0x3A gives 0xA, that is 10.
    Cell(oldCard_, kAdresNumeruSieci) = 0x3A;
    ASSERT_TRUE(port1_.Reader().SetCard(oldCard_));
    WriteFile(NazwaPlikuDanych, kStaryPlik);

    form = std::make_unique<TfEdycjaDanych>();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  void TearDown() override {
    // A command leaves the port open, so it is released here, while port1_ still exists; members
    // are destroyed only after TearDown.
    OdinicjowanoPortSzeregowyDlaDKW();
    form.reset();
  }

  // Inside every message box: the command is still busy.
  void InsideBox() {
    // Stored rather than checked on the spot, because the buttons and the cursor change back when
    // the command ends.
    busyInBox_.push_back(!form->bAnuluj->isEnabled() && !form->bOdczytaj->isEnabled() &&
                         !form->bZapisz->isEnabled() && form->Cursor() == vcl::crHourGlass);
  }

  // Without boxes the loop checks nothing, so each test checks the number of boxes separately.
  void ExpectIdleAndBusyInBoxes() {
    EXPECT_TRUE(form->bAnuluj->isEnabled() && form->bOdczytaj->isEnabled() && form->bZapisz->isEnabled());
    EXPECT_EQ(form->Cursor(), vcl::crDefault);
    for (bool busy : busyInBox_) EXPECT_TRUE(busy) << "a box shown while the buttons were enabled";
  }

  // Sets the texts directly, past the key filter, so even values that cannot be typed reach the
  // fields.
  void Fill(int net, const std::string (&records)[LiczbaRekordow]) {
    form->seNrSieci->SetValue(net);
    for (int k = 0; k < LiczbaRekordow; ++k) form->PoleRekordu(k)->SetText(records[k].c_str());
  }

  // Gives 17 texts, the records first and the network number last, to compare the window before
  // and after a command.
  std::vector<std::string> Fields() const {
    std::vector<std::string> texts;
    for (int k = 0; k < LiczbaRekordow; ++k) texts.push_back(form->PoleRekordu(k)->Text());
    texts.push_back(form->seNrSieci->Text());
    return texts;
  }

  // The whole command, boxes included, is over when the click returns, so tests can check the
  // result on the next line.
  void ClickRead() { QTest::mouseClick(form->bOdczytaj, Qt::LeftButton); }
  void ClickWrite() { QTest::mouseClick(form->bZapisz, Qt::LeftButton); }

  testcommon::WorkDir dir_;
  // Port 1 is the number the window's port selector starts with, so commands reach this reader
  // unless a test changes it.
  SimulatedPort port1_{1, "app-reader-1"};
  std::vector<bool> busyInBox_;
  BoxRecorder recorder_{[this] { InsideBox(); }};
  sim::CardMemory oldCard_{};
  std::unique_ptr<TfEdycjaDanych> form;
};

TEST_F(CardCommands, ReadFillsTheWindow) {
  sim::CardMemory card = oldCard_;
  // Card bytes show as Windows-1250 characters.
  PutRecord(card, 4, "12\xB9\xEA\x9C" "ABCDEFGH");
  port1_.Reader().SetCard(card);
  // Leaves only the commands of the coming read to be counted.
  port1_.Reader().ClearConversation();

  ClickRead();

  EXPECT_TRUE(recorder_.boxes.empty());
  ExpectIdleAndBusyInBoxes();
  EXPECT_EQ(form->seNrSieci->Text(), "10");  // card byte 0x3A
  for (int k = 0; k < LiczbaRekordow; ++k) {
    if (k != 4) {
      EXPECT_EQ(form->PoleRekordu(k)->Text(), Digits(5, k)) << k;
    }
  }
  EXPECT_EQ(form->PoleRekordu(4)->text(), QString::fromUtf8("12ąęśABCDEFGH"));
  // The read fetches 17 items, the network number and 16 records. Each takes one command 0x01 and
  // one 0x04, and one more 0x01 comes at the start: 17 + 1 = 18.
  EXPECT_EQ(CommandCount(port1_.Reader(), 0x01), 18);
  EXPECT_EQ(CommandCount(port1_.Reader(), 0x04), 17);

  // The low four bits are zero, so the window must show 0 whatever the high bits hold.
  Cell(card, kAdresNumeruSieci) = 0xF0;
  port1_.Reader().SetCard(card);
  ClickRead();
  EXPECT_EQ(form->seNrSieci->Text(), "0");
  EXPECT_TRUE(recorder_.boxes.empty());
}

// One way a read can fail: setup brings the fault about and text is the message expected for it.
struct ReadFailure {
  const char *name;
  std::function<void(SimulatedPort &)> setup;
  std::string text;
};
// GoogleTest finds this overload by the argument's type and prints the case name in place of raw
// bytes.
void PrintTo(const ReadFailure &c, std::ostream *os) { *os << c.name; }

class CardReadFromWindow : public CardCommands, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(CardReadFromWindow, OneMessageAndNoFieldChanges) {
  std::string shown[LiczbaRekordow];
  for (int k = 0; k < LiczbaRekordow; ++k) shown[k] = Digits(9, k);
  Fill(4, shown);
  const std::vector<std::string> before = Fields();
  GetParam().setup(port1_);

  ClickRead();

  ExpectOneWindowError(recorder_.boxes, GetParam().text);
  ExpectIdleAndBusyInBoxes();
  EXPECT_EQ(Fields(), before);
}

// The four status values each have a different one of the low four bits clear: 0x0E bit 0, 0x0D
// bit 1, 0x0B bit 2 and 0x07 bit 3. Bits 1 and 2 lead to the same message.
const ReadFailure kReadFailures[] = {
    {"NoCard", [](SimulatedPort &s) { s.Reader().SetStatus(0x0E); }, kBrakKarty},
    {"WrongTypeBit1", [](SimulatedPort &s) { s.Reader().SetStatus(0x0D); }, kZlyTyp},
    {"WrongTypeBit2", [](SimulatedPort &s) { s.Reader().SetStatus(0x0B); }, kZlyTyp},
    {"Locked", [](SimulatedPort &s) { s.Reader().SetStatus(0x07); }, kZablokowana},
    {"TimeOut", [](SimulatedPort &s) { s.Device().At(0x04, 1, [](ScriptedReader &r) { r.Mute(); }); },
     kTimeoutOdbierania},
    {"Nak", [](SimulatedPort &s) { s.Reader().Inject({sim::Step::Address, sim::FaultKind::Nak, 0, -1, 1}); }, kNak},
    // After 7 operations (opening status, network number, records 0 and 1) the card
    // leaves: record 2's status test fails.
    {"CardPulledBetweenRecords", [](SimulatedPort &s) { s.Reader().RemoveCardAfter(7); }, kBrakKarty},
};

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, CardReadFromWindow, ::testing::ValuesIn(kReadFailures),
                         [](const auto &p) { return std::string(p.param.name); });

// Each way the write command ends, with the card and the data file afterwards.
struct WriteOutcome {
  const char *name;
  // Also receives the window, so that a case can spoil a field as well as the reader.
  std::function<void(SimulatedPort &, TfEdycjaDanych &)> setup;
  std::string text;
  int itemsStored;       // network number first, then records 0, 1, ...
  std::vector<std::pair<int, uint8_t>> faultyCells;  // card address, XOR mask
  // True only for a write that succeeded to the end; otherwise the file must still equal
  // kStaryPlik.
  bool fileRewritten;
};
void PrintTo(const WriteOutcome &c, std::ostream *os) { *os << c.name; }

class CardWriteFromWindow : public CardCommands, public ::testing::WithParamInterface<WriteOutcome> {
 protected:
  // Differs from the 10 on the card and the 3 in the old file, so each place shows whether it was
  // written.
  static constexpr int kNet = 7;
  std::string records_[LiczbaRekordow];
};

TEST_P(CardWriteFromWindow, CardAndFile) {
  const WriteOutcome &c = GetParam();
  for (int k = 0; k < LiczbaRekordow; ++k) records_[k] = Digits(6, k);
  records_[2] = "0000000000000";  // thirteen zeros are a record like any other
  Fill(kNet, records_);
  c.setup(port1_, *form);
  const std::vector<std::string> before = Fields();
  sim::CardMemory expected = oldCard_;
  if (c.itemsStored >= 1) Cell(expected, kAdresNumeruSieci) = kNet;
  for (int i = 0; i + 2 <= c.itemsStored; ++i) PutRecord(expected, i, records_[i]);
  for (auto [address, mask] : c.faultyCells) {
    port1_.Reader().SetFaultyCell(address, mask);
    Cell(expected, address) ^= mask;
  }

  ClickWrite();

  if (c.text == kSukces) {
    ExpectSuccess(recorder_.boxes);
  } else {
    ExpectOneWindowError(recorder_.boxes, c.text);
  }
  ExpectIdleAndBusyInBoxes();
  EXPECT_EQ(port1_.Reader().Card(), expected);
  if (c.fileRewritten) {
    std::string file = "#\r\n#\r\n#\r\n$" + std::to_string(kNet) + "\r\n";
    for (int i = 0; i < LiczbaRekordow; ++i) file += "$" + std::to_string(i + 1) + "\t" + records_[i] + "\r\n";
    EXPECT_EQ(ReadFile(NazwaPlikuDanych), file);
  } else {
    EXPECT_EQ(ReadFile(NazwaPlikuDanych), kStaryPlik);
  }
  EXPECT_EQ(Fields(), before) << "the write command leaves the fields as they were";
}

const WriteOutcome kWriteOutcomes[] = {
    // A typed 16 that has not yet been brought into range (the edit never lost the focus).
    {"NetworkNumberOutOfRange", [](SimulatedPort &, TfEdycjaDanych &f) { f.seNrSieci->SetText("16"); }, kNumerSieci, 0,
     {}, false},
    // Pasted text: the key filter does not see it.
    {"RecordNotThirteenDigits", [](SimulatedPort &, TfEdycjaDanych &f) { f.PoleRekordu(6)->SetText("12345x"); },
     kRekord, 0, {}, false},
    {"TwoRecordsWrong",
     [](SimulatedPort &, TfEdycjaDanych &f) {
       f.PoleRekordu(0)->SetText("");
       f.PoleRekordu(15)->SetText("123456789012");
     },
     kRekord, 0, {}, false},
    {"NoCardBeforeStoring", [](SimulatedPort &s, TfEdycjaDanych &) { s.Reader().SetStatus(0x0E); }, kBrakKarty, 0, {},
     false},
    {"CardPulledWhileStoring", [](SimulatedPort &s, TfEdycjaDanych &) { s.Reader().RemoveCardAfter(9); }, kBrakKarty,
     3, {}, false},
    {"CardPulledWhileReadingBack", [](SimulatedPort &s, TfEdycjaDanych &) { s.Reader().RemoveCardAfter(51); },
     kBrakKarty, 17, {}, false},
    {"NetworkNumberReadBackDiffers", [](SimulatedPort &, TfEdycjaDanych &) {}, kWeryfikacjaSieci, 17,
     {{kAdresNumeruSieci, 0x04}}, false},
    {"RecordReadBackDiffers", [](SimulatedPort &, TfEdycjaDanych &) {}, kWeryfikacjaRekordu, 17, {{900, 0x10}}, false},
    {"WriteProtectedFile", [](SimulatedPort &, TfEdycjaDanych &) { chmod(NazwaPlikuDanych, 0444); }, kZapisPliku, 17,
     {}, false},
    // The reader's line goes away as record 2 is stored: the number and two records
    // are new, the rest of the card is old.
    {"ReaderGoneWhileStoring", [](SimulatedPort &s, TfEdycjaDanych &) { s.Reader().LoseLineAfterStores(3); },
     kUtrataPodczasZapisu, 3, {}, false},
    {"Success", [](SimulatedPort &, TfEdycjaDanych &) {}, kSukces, 17, {}, true},
};

INSTANTIATE_TEST_SUITE_P(Table, CardWriteFromWindow, ::testing::ValuesIn(kWriteOutcomes),
                         [](const auto &p) { return std::string(p.param.name); });

// Under the system's text, the window says in Polish why the command failed and what
// to do next, with the port and where its value came from.
TEST_F(CardCommands, FailureBoxSaysWhyAndWhatToDo) {
  using cp1250::FromUtf8;
  port1_.Reader().LoseLineAfterStores(1);
  ClickWrite();  // the fields are empty: refused before the port, without a reason
  EXPECT_EQ(ExpectOneWindowError(recorder_.boxes, kRekord), "");

  recorder_.boxes.clear();
  std::string records[LiczbaRekordow];
  for (int k = 0; k < LiczbaRekordow; ++k) records[k] = Digits(3, k);
  Fill(2, records);
  ClickWrite();
  EXPECT_EQ(ExpectOneWindowError(recorder_.boxes, kUtrataPodczasZapisu),
            FromUtf8("Port 1: sim:app-reader-1 (zmienna MORVIDT_COM1).\n"
                     "Urządzenie: simulated device app-reader-1.\n"
                     "Urządzenie czytnika zniknęło w trakcie zapisu: odłączono je, wyłączono albo przerwano "
                     "połączenie z serwerem portu sieciowego.\n"
                     "Podłącz czytnik ponownie i zapisz kartę jeszcze raz."));

  // Plugged in again, the next command opens the port afresh and finds the reader.
  port1_.Line().SetVanished(false);
  recorder_.boxes.clear();
  ClickWrite();
  ExpectSuccess(recorder_.boxes);

  // Bound and not listening: a connection to it is refused, and no one else takes it.
  int free = 0;
  const int bound = testcommon::LoopbackSocket(free);
  ASSERT_GE(bound, 0);
  const struct {
    std::string value, reason;
  } opening[] = {
      {"/dev/morvidt-no-such-tty",
       "Port 3: /dev/morvidt-no-such-tty (zmienna MORVIDT_COM3).\nNie ma takiego urządzenia.\nSprawdź, czy czytnik "
       "jest podłączony i włączony oraz czy numer portu wskazuje jego urządzenie."},
      {"rfc2217://127.0.0.1:" + std::to_string(free), "Serwer portu sieciowego odmówił połączenia."},
  };
  form->seNrPortu->SetValue(3);
  for (const auto &o : opening) {
    testcommon::PortMapEntry entry(3, o.value);
    recorder_.boxes.clear();
    ClickRead();
    const std::string added = ExpectOneWindowError(recorder_.boxes, kNiezainicjowany);
    EXPECT_NE(added.find(FromUtf8(o.reason)), std::string::npos) << o.value << ": " << cp1250::ToUtf8(added);
  }
  close(bound);

  // No variable, and a bad line in the user's map file: the file and its line.
  testcommon::PortMapFiles files;
  files.User("COM3 /dev/ttyUSB0\n");
  testcommon::PortMapEntry unset(3, "");
  recorder_.boxes.clear();
  ClickRead();
  const std::string added = ExpectOneWindowError(recorder_.boxes, kNiezainicjowany);
  EXPECT_EQ(added.rfind(FromUtf8("Port 3 (plik użytkownika " + files.UserPath() + ", wiersz 1).\n"
                                 "Błędny wiersz w pliku mapy portów"),
                        0),
            0u)
      << cp1250::ToUtf8(added);
}

TEST_F(CardCommands, FieldChecksDoNotTouchThePort) {
  form->PoleRekordu(3)->SetText("1234567890123");
  ClickWrite();  // the other fields are empty
  ExpectOneWindowError(recorder_.boxes, kRekord);
  ExpectIdleAndBusyInBoxes();
  EXPECT_EQ(port1_.Device().Openings(), 0);
  EXPECT_TRUE(port1_.Reader().Conversation().empty());
}

TEST_F(CardCommands, AnotherPortIsUsedAtTheNextCommand) {
  // Local to this test, so it is destroyed before TearDown runs.
  SimulatedPort port2(2, "app-reader-2");
  sim::CardMemory card2 = RandomCard(22);
  for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(card2, i, Digits(8, i));
  Cell(card2, kAdresNumeruSieci) = 5;
  port2.Reader().SetCard(card2);

  ClickRead();
  ASSERT_TRUE(recorder_.boxes.empty());
  EXPECT_TRUE(port1_.Line().HostOpen()) << "the port stays open after a command";
  EXPECT_EQ(form->seNrSieci->Text(), "10");

  form->seNrPortu->SetValue(2);
  // An empty conversation after the next read then proves that nothing more was sent to port 1.
  port1_.Reader().ClearConversation();
  ClickRead();

  ASSERT_TRUE(recorder_.boxes.empty());
  EXPECT_FALSE(port1_.Line().HostOpen()) << "the old port is released";
  EXPECT_TRUE(port1_.Reader().Conversation().empty());
  EXPECT_TRUE(port2.Line().HostOpen());
  EXPECT_EQ(CommandCount(port2.Reader(), 0x01), 18);
  EXPECT_EQ(form->seNrSieci->Text(), "5");
  EXPECT_EQ(form->PoleRekordu(15)->Text(), Digits(8, 15));

  // And the write goes there too.
  form->PoleRekordu(0)->SetText("0000000000000");
  // The other fields still hold what was read from the second card, so all records pass the check
  // and the write can succeed.
  ClickWrite();
  ExpectSuccess(recorder_.boxes);
  EXPECT_EQ(RecordOnCard(port2.Reader().Card(), 0), "0000000000000");
  EXPECT_EQ(port1_.Reader().Card(), oldCard_);
  // Releases port 2 while its simulated device still exists; the call in TearDown would come too
  // late for it.
  OdinicjowanoPortSzeregowyDlaDKW();
}

}  // namespace
