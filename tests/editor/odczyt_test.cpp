// Reading a card through the whole stack: editor steps, reader link, TComm and its
// workers, the simulated reader behind the port map.
#include <gtest/gtest.h>

#include "editor/odczyt.h"
#include "tests/editor/card_helpers.h"

namespace {

using namespace cardtest;

class CardRead : public EditorFixture {
 protected:
  // A card with network byte `net` and records built from seed 1.
  sim::CardMemory TestCard(uint8_t net) {
    sim::CardMemory card = RandomCard(7);
    for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(card, i, Digits(1, i));
    Cell(card, kAdresNumeruSieci) = net;
    return card;
  }
};

TEST_F(CardRead, WholeCardIntoCardData) {
  Reader().SetCard(TestCard(0x0B));
  Reader().ClearConversation();

  ASSERT_TRUE(OdczytanoKarte());

  EXPECT_TRUE(recorder_.boxes.empty());
  EXPECT_STREQ(NrSieciTekst, "11");
  for (int i = 0; i < LiczbaRekordow; ++i) EXPECT_EQ(std::string(Rekordy[i]), Digits(1, i)) << "record " << i;
  // One status read at the opening, one before the network number and one before each
  // record; one block read per item.
  EXPECT_EQ(CommandCount(Reader(), 0x01), 18);
  EXPECT_EQ(CommandCount(Reader(), 0x04), 17);
  EXPECT_EQ(CommandCount(Reader(), 0x02), 0);
}

TEST_F(CardRead, NetworkNumberKeepsItsLowFourBits) {
  struct Case {
    uint8_t byte;
    const char *text;
  };
  for (Case c : {Case{0x3A, "10"}, Case{0xF0, "0"}, Case{0x0F, "15"}, Case{0x37, "7"}}) {
    Reader().SetCard(TestCard(c.byte));
    ASSERT_TRUE(OdczytanoKarte());
    EXPECT_STREQ(NrSieciTekst, c.text) << int(c.byte);
    EXPECT_EQ(NrSieci, c.byte) << "the fetch step does not mask";
  }
  EXPECT_TRUE(recorder_.boxes.empty());
}

TEST_F(CardRead, RecordBytesAsTheCardHoldsThem) {
  sim::CardMemory card = TestCard(1);
  PutRecord(card, 2, std::string("12\xB9\x06\x15" "ABCDEFGH", 13));
  PutRecord(card, 5, std::string("123\0" "456789012", 13));  // a zero byte cuts the text short
  Reader().SetCard(card);

  ASSERT_TRUE(OdczytanoKarte());
  EXPECT_EQ(std::string(Rekordy[2]), std::string("12\xB9\x06\x15" "ABCDEFGH"));
  EXPECT_STREQ(Rekordy[5], "123");
}

// Every failure ends the command with one box; the card data keeps what it held before
// the failing item.
struct ReadFailure {
  const char *name;
  std::function<void(SimulatedPort &)> setup;
  std::string text;
};
void PrintTo(const ReadFailure &c, std::ostream *os) { *os << c.name; }

class CardReadFailure : public CardRead, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(CardReadFailure, OneMessage) {
  Reader().SetCard(TestCard(3));
  GetParam().setup(sim_);

  EXPECT_FALSE(OdczytanoKarte());
  ExpectOneError(recorder_.boxes, GetParam().text);
}

const ReadFailure kReadFailures[] = {
    {"NoCard", [](SimulatedPort &s) { s.Reader().SetStatus(0x0E); }, kBrakKarty},
    {"WrongTypeBit1", [](SimulatedPort &s) { s.Reader().SetStatus(0x0D); }, kZlyTyp},
    {"WrongTypeBit2", [](SimulatedPort &s) { s.Reader().SetStatus(0x0B); }, kZlyTyp},
    {"Locked", [](SimulatedPort &s) { s.Reader().SetStatus(0x07); }, kZablokowana},
    // Bits 0 and 3 clear: the lowest clear bit decides.
    {"NoCardAndLocked", [](SimulatedPort &s) { s.Reader().SetStatus(0x06); }, kBrakKarty},
    {"NoReader", [](SimulatedPort &s) { s.Reader().SetLoopback(false); }, kNiepodlaczony},
    {"NakOnCommand",
     [](SimulatedPort &s) { s.Reader().Inject({sim::Step::Command, sim::FaultKind::Nak, 0, -1, 1}); }, kNak},
    {"NakOnAddress",
     [](SimulatedPort &s) { s.Reader().Inject({sim::Step::Address, sim::FaultKind::Nak, 0, -1, 1}); }, kNak},
    {"BadReply",
     [](SimulatedPort &s) { s.Reader().Inject({sim::Step::Command, sim::FaultKind::WrongByte, 0x42, -1, 1}); },
     kZlaOdpowiedz},
    {"TimeOutInTheLastRecord",
     [](SimulatedPort &s) { s.Device().At(0x04, 17, [](ScriptedReader &r) { r.Mute(); }); }, kTimeoutOdbierania},
    // Operations: status at the opening, status and block of the network number, then
    // status and block per record: after 5 the card leaves before record 1's status.
    {"CardPulledBetweenRecords", [](SimulatedPort &s) { s.Reader().RemoveCardAfter(5); }, kBrakKarty},
};

INSTANTIATE_TEST_SUITE_P(Table, CardReadFailure, ::testing::ValuesIn(kReadFailures),
                         [](const auto &p) { return std::string(p.param.name); });

// A line error reported just behind a byte of the card (as a network serial server
// reports one) fails that byte's read or the next transfer: the command ends with one
// message, and the card is not taken as read.
TEST_F(CardRead, ALineErrorBehindAByteEndsTheCommand) {
  Reader().SetCard(TestCard(3));
  Reader().Inject({sim::Step::ByteRequest, sim::FaultKind::LateLineError, 0, 12, 1});
  EXPECT_FALSE(OdczytanoKarte());
  ASSERT_EQ(recorder_.boxes.size(), 1u);
  const std::string &text = recorder_.boxes[0].text;
  EXPECT_TRUE(text == kTimeoutOdbierania || text == "Timeout nadawania do czytnika") << text;
}

TEST_F(CardRead, PortThatCannotBeOpened) {
  testcommon::ScopedEnv nowhere("MORVIDT_COM4", "sim:no-such-device");
  port_ = 4;
  EXPECT_FALSE(OdczytanoKarte());
  ExpectOneError(recorder_.boxes, kNiezainicjowany);
  EXPECT_EQ(sim_.Device().Openings(), 0);
}

TEST_F(CardRead, CardPulledLeavesEarlierItemsRead) {
  Reader().SetCard(TestCard(9));
  Reader().RemoveCardAfter(7);  // records 0 and 1 are read, record 2's status fails

  EXPECT_FALSE(OdczytanoKarte());
  EXPECT_STREQ(NrSieciTekst, "9");
  EXPECT_EQ(std::string(Rekordy[1]), Digits(1, 1));
  EXPECT_STREQ(Rekordy[2], "");
  EXPECT_EQ(KodBledu, 53);
  ExpectOneError(recorder_.boxes, kBrakKarty);
}

}  // namespace
