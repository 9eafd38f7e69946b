// The reader steps one at a time: a store rewrites its whole block, so everything but
// the item must come back as it was.
#include <gtest/gtest.h>

#include "editor/kroki.h"
#include "tests/editor/card_helpers.h"

namespace {

using namespace cardtest;

// Runs single reader steps against a simulated card and compares the card memory, or the variable
// a step fills, with values worked out in the test. SetUp inserts the card made from seed 5 and
// opens the port, since the steps are called directly; they pass data through globals such as
// BuforRekordu, NrSieci and KodBledu.
class CardSteps : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ASSERT_TRUE(Reader().SetCard(RandomCard(5)));
    ASSERT_TRUE(OtwarciePortuCzytnika());
  }
};

TEST_F(CardSteps, EachStoreLeavesItsNeighboursUnchanged) {
  // Going down from 15 exposes damage to the record stored just before: record 3's block starts at
  // 891 and its text at 908, so record 4, at 895 to 907, is rewritten with it.
  for (int i = LiczbaRekordow - 1; i >= 0; --i) {
    sim::CardMemory expected = Reader().Card();
    const std::string digits = Digits(4, i);
    std::memcpy(BuforRekordu, digits.data(), DlugoscRekordu);
    ASSERT_TRUE(ZapisanieRekordu(i)) << int(KodBledu);
    PutRecord(expected, i, digits);
    ASSERT_EQ(Reader().Card(), expected) << "record " << i;
    EXPECT_EQ(AdresBloku, 930 - 13 * i);
  }
  sim::CardMemory expected = Reader().Card();
  NrSieci = 0xA7;  // the whole byte is stored
  ASSERT_TRUE(ZapisanieNumeruSieci());
  Cell(expected, kAdresNumeruSieci) = 0xA7;
  EXPECT_EQ(Reader().Card(), expected);
  EXPECT_TRUE(recorder_.boxes.empty());
}

TEST_F(CardSteps, FetchesTakeTheItemFromItsBlock) {
  sim::CardMemory card = Reader().Card();
  ASSERT_TRUE(OdczytanieNumeruSieci());
  EXPECT_EQ(NrSieci, Cell(card, kAdresNumeruSieci));
  ASSERT_TRUE(OdczytanieNumeruSieciDoWeryfikacji());
  EXPECT_EQ(NrSieciWeryfikacji, Cell(card, kAdresNumeruSieci));
  ASSERT_TRUE(OdczytanieRekordu(15));
  // 752 is 947 - 13 * 15, as records run downwards from record 0.
  EXPECT_EQ(0, std::memcmp(BuforRekordu, &Cell(card, 752), DlugoscRekordu));
  ASSERT_TRUE(OdczytanieRekordu(0));
  EXPECT_EQ(0, std::memcmp(BuforRekordu, &Cell(card, 947), DlugoscRekordu));
}

TEST_F(CardSteps, StatusHighBitsAreNotLookedAt) {
  for (uint8_t status : {0x0F, 0xFF, 0x5F}) {
    Reader().SetStatus(status);
    EXPECT_TRUE(SprawdzenieStatusuKarty()) << int(status);
    EXPECT_EQ(KodBledu, 0);
    EXPECT_EQ(BajtStatusu, status);
  }
}

TEST_F(CardSteps, FailedBlockReadSkipsTheWrite) {
  Reader().Inject({sim::Step::Address, sim::FaultKind::Nak, 0, -1, 1});
  // Emptied so that the count of 0x02 block writes covers this store alone.
  Reader().ClearConversation();
  std::memcpy(BuforRekordu, "1111111111111", DlugoscRekordu);
  EXPECT_FALSE(ZapisanieRekordu(3));
  EXPECT_EQ(KodBledu, 6 + 43);
  EXPECT_EQ(CommandCount(Reader(), 0x02), 0);
  EXPECT_EQ(Reader().Card(), RandomCard(5));
}

}  // namespace
