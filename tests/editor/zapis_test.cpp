// Writing a card with verification through the whole stack, and the checks of the data
// to be written. After every run the card and the data file are compared with what
// they must hold.
#include <gtest/gtest.h>

#include "editor/plikdanych.h"
#include "editor/zapis.h"
#include "tests/editor/card_helpers.h"

namespace {

using namespace cardtest;

constexpr int kNowyNumerSieci = 12;
const std::string kStaryPlik = "#\r\n#\r\n#\r\n$3\r\n$1\t0000000000001\r\n";

class CardWrite : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    oldCard_ = RandomCard(11);
    for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(oldCard_, i, Digits(2, i));
    Cell(oldCard_, kAdresNumeruSieci) = 0x53;
    ASSERT_TRUE(Reader().SetCard(oldCard_));
    WriteFile(NazwaPlikuDanych, kStaryPlik);
    for (int i = 0; i < LiczbaRekordow; ++i) {
      newRecords_[i] = Digits(3, i);
      views_[i] = newRecords_[i];
    }
  }

  // The card as it must be once the first n items (the network number, then records 0,
  // 1, ...) have been stored.
  sim::CardMemory CardWithNewItems(int n) const {
    sim::CardMemory card = oldCard_;
    if (n >= 1) Cell(card, kAdresNumeruSieci) = kNowyNumerSieci;
    for (int i = 0; i + 2 <= n; ++i) PutRecord(card, i, newRecords_[i]);
    return card;
  }

  bool Write() {
    if (!PrzyjetoDaneKarty(kNowyNumerSieci, views_)) return false;
    return ZapisanoKarteIPlik();
  }

  static std::string ExpectedFile(int net, const std::string (&records)[LiczbaRekordow]) {
    std::string s = "#\r\n#\r\n#\r\n$" + std::to_string(net) + "\r\n";
    for (int i = 0; i < LiczbaRekordow; ++i) s += "$" + std::to_string(i + 1) + "\t" + records[i] + "\r\n";
    return s;
  }

  sim::CardMemory oldCard_{};
  std::string newRecords_[LiczbaRekordow];
  std::string_view views_[LiczbaRekordow];
};

TEST_F(CardWrite, WritesVerifiesAndSaves) {
  Reader().ClearConversation();

  ASSERT_TRUE(Write());

  ExpectSuccess(recorder_.boxes);
  sim::CardMemory card = Reader().Card();
  EXPECT_EQ(card, CardWithNewItems(17));
  // Record 15's block starts at 735: the bytes below the record go back as they were.
  for (int a = 735; a <= 751; ++a) EXPECT_EQ(Cell(card, a), Cell(oldCard_, a)) << a;
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), ExpectedFile(kNowyNumerSieci, newRecords_));
  // 17 status reads, block reads and block writes for the stores; 17 status and block
  // reads more for the read-back.
  EXPECT_EQ(CommandCount(Reader(), 0x01), 34);
  EXPECT_EQ(CommandCount(Reader(), 0x04), 34);
  EXPECT_EQ(CommandCount(Reader(), 0x02), 17);
}

TEST_F(CardWrite, WriteProtectedDataFile) {
  ASSERT_EQ(chmod(NazwaPlikuDanych, 0444), 0);

  EXPECT_FALSE(Write());

  ExpectOneError(recorder_.boxes, kZapisPliku);
  EXPECT_EQ(Reader().Card(), CardWithNewItems(17)) << "the card is written and verified";
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), kStaryPlik);
}

TEST_F(CardWrite, NoDataFileYet) {
  std::filesystem::remove(NazwaPlikuDanych);
  ASSERT_TRUE(Write());
  ExpectSuccess(recorder_.boxes);
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), ExpectedFile(kNowyNumerSieci, newRecords_));
}

// Reader and card failures before, during and after the stores: one message, the
// items stored so far are new on the card, the rest as they were, the file untouched.
struct WriteFailure {
  const char *name;
  std::function<void(SimulatedPort &)> setup;
  std::string text;
  int itemsStored;  // the network number counts as the first item
};
void PrintTo(const WriteFailure &c, std::ostream *os) { *os << c.name; }

class CardWriteFailure : public CardWrite, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(CardWriteFailure, CardAndFile) {
  GetParam().setup(sim_);

  EXPECT_FALSE(Write());

  ExpectOneError(recorder_.boxes, GetParam().text);
  EXPECT_EQ(Reader().Card(), CardWithNewItems(GetParam().itemsStored));
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), kStaryPlik);
}

sim::Fault Once(sim::Step step, sim::FaultKind kind, uint8_t byte = 0) { return {step, kind, byte, -1, 1}; }

const WriteFailure kWriteFailures[] = {
    // Before anything is stored.
    {"NoCard", [](SimulatedPort &s) { s.Reader().SetStatus(0x0E); }, kBrakKarty, 0},
    {"Locked", [](SimulatedPort &s) { s.Reader().SetStatus(0x07); }, kZablokowana, 0},
    {"NoReader", [](SimulatedPort &s) { s.Reader().SetLoopback(false); }, kNiepodlaczony, 0},
    {"NakOnFirstStore", [](SimulatedPort &s) { s.Reader().Inject(Once(sim::Step::Data, sim::FaultKind::Nak)); }, kNak,
     0},
    // While storing: the 7th block write is record 5's, the 4th block read record 2's.
    {"NakOnRecord5",
     [](SimulatedPort &s) {
       s.Device().At(0x02, 7, [](ScriptedReader &r) { r.Reader().Inject(Once(sim::Step::Data, sim::FaultKind::Nak)); });
     },
     kNak, 6},
    {"BadReplyReadingRecord2",
     [](SimulatedPort &s) {
       s.Device().At(0x04, 4, [](ScriptedReader &r) {
         r.Reader().Inject(Once(sim::Step::Command, sim::FaultKind::WrongByte, 0x99));
       });
     },
     kZlaOdpowiedz, 3},
    // Operations: opening status, network read and write, then status, read, write per
    // record; after 9 the card leaves before record 2's status.
    {"CardPulledWhileStoring", [](SimulatedPort &s) { s.Reader().RemoveCardAfter(9); }, kBrakKarty, 3},
    // While reading back: 51 operations store the card; the 18th block read is the
    // first of the read-back.
    {"CardPulledWhileReadingBack", [](SimulatedPort &s) { s.Reader().RemoveCardAfter(51); }, kBrakKarty, 17},
    {"TimeOutWhileReadingBack",
     [](SimulatedPort &s) { s.Device().At(0x04, 18, [](ScriptedReader &r) { r.Mute(); }); }, kTimeoutOdbierania, 17},
    {"NakWhileReadingBack",
     [](SimulatedPort &s) {
       s.Device().At(0x04, 25, [](ScriptedReader &r) { r.Reader().Inject(Once(sim::Step::Address, sim::FaultKind::Nak)); });
     },
     kNak, 17},
};

INSTANTIATE_TEST_SUITE_P(Table, CardWriteFailure, ::testing::ValuesIn(kWriteFailures),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(CardWrite, PortThatCannotBeOpened) {
  testcommon::ScopedEnv nowhere("MORVIDT_COM4", "sim:no-such-device");
  port_ = 4;
  EXPECT_FALSE(Write());
  ExpectOneError(recorder_.boxes, kNiezainicjowany);
  EXPECT_EQ(Reader().Card(), oldCard_);
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), kStaryPlik);
}

// A card that stores a wrong byte: the whole card is read back, then the network
// number is compared before the records.
struct WrongByte {
  const char *name;
  std::vector<std::pair<int, uint8_t>> faultyCells;  // card address, XOR mask
  std::string text;
};
void PrintTo(const WrongByte &c, std::ostream *os) { *os << c.name; }

class CardWriteVerification : public CardWrite, public ::testing::WithParamInterface<WrongByte> {};

TEST_P(CardWriteVerification, CaughtAndFileUntouched) {
  sim::CardMemory expected = CardWithNewItems(17);
  for (auto [address, mask] : GetParam().faultyCells) {
    Reader().SetFaultyCell(address, mask);
    Cell(expected, address) ^= mask;
  }

  EXPECT_FALSE(Write());

  ExpectOneError(recorder_.boxes, GetParam().text);
  EXPECT_EQ(Reader().Card(), expected);
  EXPECT_EQ(ReadFile(NazwaPlikuDanych), kStaryPlik);
  // Nothing is compared before the whole card has been read back.
  EXPECT_EQ(CommandCount(Reader(), 0x04), 34);
}

const WrongByte kWrongBytes[] = {
    {"Record", {{AdresBlokuRekordu(7) + PozycjaRekordu + 4, 0x01}}, kWeryfikacjaRekordu},
    {"LastRecordLastDigit", {{752 + 12, 0x02}}, kWeryfikacjaRekordu},
    {"ZeroByteInRecord", {{AdresBlokuRekordu(0) + PozycjaRekordu, '0' ^ 0}}, kWeryfikacjaRekordu},
    {"NetworkNumber", {{kAdresNumeruSieci, 0x02}}, kWeryfikacjaSieci},
    {"NetworkNumberBeforeRecords", {{kAdresNumeruSieci, 0x01}, {800, 0x01}}, kWeryfikacjaSieci},
};

INSTANTIATE_TEST_SUITE_P(Table, CardWriteVerification, ::testing::ValuesIn(kWrongBytes),
                         [](const auto &p) { return std::string(p.param.name); });

// The checks of the fields run before the port is touched and show one message.
struct FieldCheck {
  const char *name;
  int net;
  std::vector<std::pair<int, std::string>> records;  // record number, text in its place
  std::string text;                                   // empty: accepted
};
void PrintTo(const FieldCheck &c, std::ostream *os) { *os << c.name; }

class CardWriteFields : public CardWrite, public ::testing::WithParamInterface<FieldCheck> {};

TEST_P(CardWriteFields, CheckedBeforeThePort) {
  std::string texts[LiczbaRekordow];
  std::string_view fields[LiczbaRekordow];
  for (int i = 0; i < LiczbaRekordow; ++i) texts[i] = newRecords_[i];
  for (const auto &[i, text] : GetParam().records) texts[i] = text;
  for (int i = 0; i < LiczbaRekordow; ++i) fields[i] = texts[i];
  std::strcpy(NrSieciTekst, "4");
  std::strcpy(Rekordy[0], "4444444444444");

  bool accepted = PrzyjetoDaneKarty(GetParam().net, fields);

  if (GetParam().text.empty()) {
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(recorder_.boxes.empty());
    EXPECT_EQ(std::string(NrSieciTekst), std::to_string(GetParam().net));
    for (int i = 0; i < LiczbaRekordow; ++i) EXPECT_EQ(std::string(Rekordy[i]), texts[i]);
  } else {
    EXPECT_FALSE(accepted);
    ExpectOneError(recorder_.boxes, GetParam().text);
    EXPECT_STREQ(NrSieciTekst, "4") << "the card data is taken only after the checks";
    EXPECT_STREQ(Rekordy[0], "4444444444444");
  }
  EXPECT_EQ(sim_.Device().Openings(), 0);
  EXPECT_TRUE(Reader().Conversation().empty());
}

const FieldCheck kFieldChecks[] = {
    {"NetworkNumberBelowRange", -1, {}, kNumerSieci},
    {"NetworkNumberAboveRange", 16, {}, kNumerSieci},
    {"NetworkNumberFirst", 16, {{3, ""}}, kNumerSieci},
    {"EmptyRecord", 0, {{0, ""}}, kRekord},
    {"TwelveDigits", 0, {{5, "123456789012"}}, kRekord},
    {"FourteenDigits", 0, {{5, "12345678901234"}}, kRekord},
    {"Letter", 0, {{15, "123456789012a"}}, kRekord},
    {"Space", 0, {{9, " 234567890123"}}, kRekord},
    {"NonAscii", 0, {{9, "12345678901\xB9" "3"}}, kRekord},
    {"EmbeddedZero", 0, {{9, std::string("1234567890\0" "23", 13)}}, kRekord},
    {"TwoWrongFields", 0, {{2, "1"}, {7, "x"}}, kRekord},
    {"ThirteenZeros", 0, {{0, "0000000000000"}}, ""},
    {"HighestNetworkNumber", 15, {}, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, CardWriteFields, ::testing::ValuesIn(kFieldChecks),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
