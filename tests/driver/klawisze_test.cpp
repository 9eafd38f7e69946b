// Keys pressed and texts read on the simulated register.
#include "driver/klawisze.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/driver/rejestr.h"

using namespace drivertest;

namespace {

using Bytes = std::vector<uint8_t>;

// Every wait after a key, as the number of keys the register had taken by then.
std::vector<size_t> *czekania = nullptr;
// The hook below captures nothing, so it reaches the running test's register and wait list through
// these two pointers; they are valid only between SetUp and TearDown.
sim::CashRegister *rejestr = nullptr;

class Keys : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Register(
        "type 0x16\nidentifier ZUM04511873\n"
        "text 1 \"SKLEP POD LIPA\"\ntext 3 \"DZIEKUJEMY\" narrow\n"));
    czekania = &waits_;
    rejestr = &Reg();
    // Each wait is logged as the key count at that moment, so a 4 in waits_ means the wait came
    // right after the fourth key.
    HakCzekaniaKlawisza = [](uint32_t ms) {
      EXPECT_EQ(ms, 100u);
      czekania->push_back(rejestr->Keys().size());
    };
  }
  void TearDown() override {
    // The hook goes first, since it dereferences both pointers, and waits_ dies with the fixture.
    HakCzekaniaKlawisza = nullptr;
    czekania = nullptr;
    rejestr = nullptr;
    RegisterTest::TearDown();
  }

  std::vector<size_t> waits_;
};

TEST_F(Keys, KeyFiveSendsItsCodeAndComplement) {
  ASSERT_TRUE(NacisniecieKlawisza('5', false)) << int(KodWyniku);
  ASSERT_EQ(Reg().Commands().size(), 1u);
  EXPECT_EQ(Reg().Commands()[0].command, 0xF9);
  // The second byte is the first with its bits inverted: 0x0B ^ 0xFF = 0xF4.
  EXPECT_EQ(Reg().Commands()[0].data, (Bytes{0x0B, 0xF4}));
  EXPECT_TRUE(waits_.empty());
}

TEST_F(Keys, EveryKeyOfTheTable) {
  const std::string znaki = "0123456789\r\x1b\x01";
  for (char z : znaki) ASSERT_TRUE(NacisniecieKlawisza(z, false)) << int(KodWyniku);
  // Codes stand in the order of znaki, so the last three are CR 0x16, ESC 0x15 and \x01 0x4D. The
  // expected keys of the other tests can be read back with this table.
  EXPECT_EQ(Reg().Keys(),
            (Bytes{0x0E, 0x0C, 0x14, 0x0D, 0x12, 0x0B, 0x13, 0x09, 0x11, 0x0A, 0x16, 0x15, 0x4D}));
}

TEST_F(Keys, CharacterWithoutKeyFailsWithoutExchange) {
  // Set beforehand so that the check below shows the refusal leaves the result code alone.
  KodWyniku = 0;
  EXPECT_FALSE(NacisniecieKlawisza('A', true));
  EXPECT_FALSE(NacisniecieKlawisza('\n', true));
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_TRUE(Reg().Conversation().empty());
  EXPECT_TRUE(waits_.empty());
}

TEST_F(Keys, CodeOfSevenWaitsOnlyAfterCr) {
  ASSERT_TRUE(WpisanieKodu(7, true)) << int(KodWyniku);
  // The code is padded to three digits: 7 is typed as 0, 0, 7 and CR.
  EXPECT_EQ(Reg().Keys(), (Bytes{0x0E, 0x0E, 0x09, 0x16}));
  EXPECT_EQ(waits_, (std::vector<size_t>{4}));
  ASSERT_TRUE(WpisanieKodu(255, false)) << int(KodWyniku);
  EXPECT_EQ(Reg().Keys().size(), 8u);
  EXPECT_EQ(waits_.size(), 1u);
}

TEST_F(Keys, TextTypedByCharacterCodes) {
  ASSERT_TRUE(WpisanieTekstu(3, "AB")) << int(KodWyniku);
  // Selection 3, 1, CR, then "A" (65) as 0, 6, 5, CR and "B" (66) as 0, 6, 6, CR.
  EXPECT_EQ(Reg().Keys(), (Bytes{0x0D, 0x0C, 0x16, 0x0E, 0x13, 0x0B, 0x16, 0x0E, 0x13, 0x13, 0x16}));
  // The selection keys wait each; a code waits after its CR.
  EXPECT_EQ(waits_, (std::vector<size_t>{1, 2, 3, 7, 11}));
}

TEST_F(Keys, CharacterAboveAsciiIsTypedByItsCode) {
  ASSERT_TRUE(WpisanieTekstu(0, "\xB9")) << int(KodWyniku);  // 185, "ą" in Windows-1250
  // After 0, 1, CR come 1, 8, 5, CR. Read as a signed char the byte would be -71, so it has to be
  // taken as unsigned.
  EXPECT_EQ(Reg().Keys(), (Bytes{0x0E, 0x0C, 0x16, 0x0C, 0x11, 0x0B, 0x16}));
}

TEST_F(Keys, EmptyTextPressesOnlyTheSelection) {
  ASSERT_TRUE(WpisanieTekstu(9, "")) << int(KodWyniku);
  EXPECT_EQ(Reg().Keys(), (Bytes{0x0A, 0x0C, 0x16}));
}

TEST_F(Keys, BackOutAndFunction7) {
  ASSERT_TRUE(KlawiszeFunkcji7()) << int(KodWyniku);
  // Ten ESC keys, then \x01, 7 and CR; each of the 13 is waited for.
  const Bytes oczekiwane = {0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x4D, 0x09, 0x16};
  EXPECT_EQ(Reg().Keys(), oczekiwane);
  EXPECT_EQ(waits_.size(), 13u);
}

TEST_F(Keys, StopsAtTheFirstFailedKey) {
  ASSERT_TRUE(NacisniecieKlawisza('1', false));
  // The byte 0x15 in place of the answer to the key command 0xF9 is what WpisanieKodu reports as
  // Nak.
  Reg().Inject({sim::RegisterPhase::Answer, 0, sim::RegisterFaultKind::WrongByte, {0x15}, 0xF9, 1});
  EXPECT_FALSE(WpisanieKodu(123, true));
  EXPECT_EQ(KodWyniku, Wynik::Nak);
  EXPECT_EQ(Reg().Keys(), (Bytes{0x0C}));  // the refused "1" and nothing after it
  EXPECT_TRUE(waits_.empty());
}

TEST_F(Keys, ReadsWideAndNarrowTexts) {
  char tekst[256];
  ASSERT_TRUE(OdczytanieTekstu(1, tekst)) << int(KodWyniku);
  EXPECT_STREQ(tekst, "SKLEP POD LIPA");
  ASSERT_TRUE(OdczytanieTekstu(3, tekst)) << int(KodWyniku);
  EXPECT_STREQ(tekst, "DZIEKUJEMY");
  ASSERT_TRUE(OdczytanieTekstu(2, tekst)) << int(KodWyniku);
  EXPECT_STREQ(tekst, "");
  EXPECT_EQ(Reg().Commands()[0].data, (Bytes{1}));
  EXPECT_TRUE(PorownanieTekstu(1, "SKLEP POD LIPA"));
  EXPECT_FALSE(PorownanieTekstu(1, "SKLEP POD LIPA "));
  // A mere difference returns false with the code still 0, which tells it from a failed read.
  EXPECT_EQ(KodWyniku, 0);
}

TEST_F(Keys, TextOfUnknownLengthGives23) {
  Bytes replika{0, 2};
  replika.resize(42, 'X');
  Reg().SetCanned(0x9D, {{0x06}, 1, replika});
  // Old content shows that a failed read empties the buffer.
  char tekst[256] = "old";
  EXPECT_FALSE(OdczytanieTekstu(1, tekst));
  EXPECT_EQ(KodWyniku, Wynik::NiepoprawnaOdpowiedz);
  EXPECT_STREQ(tekst, "");
  KodWyniku = 0;
  // The failed read leaves an empty text, which would equal "", so the read's failure must decide
  // the result.
  EXPECT_FALSE(PorownanieTekstu(1, ""));
  EXPECT_EQ(KodWyniku, Wynik::NiepoprawnaOdpowiedz);
}

}  // namespace
