// Article records read from the simulated register into data lines of the output file.
#include "driver/rekordy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/driver/rejestr.h"

using namespace drivertest;

namespace {

using Bytes = std::vector<uint8_t>;

// Adds what reading a record needs. The helper's ASSERTs only return from the helper itself, so
// the tests wrap each call in ASSERT_NO_FATAL_FAILURE to stop there too.
class Records : public RegisterTest {
 protected:
  // The register with `articles` (register statements), identified, and the output file.
  void Prepared(const std::string &typ, const std::string &articles) {
    // Identified clears the recorded conversation at its end, so Commands()[0] in the tests is the
    // first record command and not one of the identification.
    ASSERT_NO_FATAL_FAILURE(Identified("type " + typ + "\nidentifier ABCDEFGHIJK\n" + articles));
    ASSERT_NO_FATAL_FAILURE(OutputFile());
    RekordZakonczylPrace = false;
  }
};

// Pads a name with spaces to the field's width, which differs by layout: 19 in layout A, 18 in its
// G7 form, 20 in layout B. `s` must not be longer than `width`, or the unsigned difference wraps
// round.
std::string Name(const std::string &s, size_t width) { return s + std::string(width - s.size(), ' '); }

TEST_F(Records, LayoutALine) {
  ASSERT_NO_FATAL_FAILURE(Prepared("0x16", "article 3 \"MLEKO 2% 1L\" group=2 dept=99 rate=3 unit=16 flag=1 "
                                        "amount=1234 code=100036 flag2=1\n"));
  uint32_t numer = 3;
  // The number goes in by reference, followed by the first and last number of the range; after a
  // record is read it stands at the next one to ask for, here 4.
  ASSERT_TRUE(OdczytanieRekorduA(numer, 1, 10)) << int(KodWyniku);
  EXPECT_EQ(numer, 4u);
  // The amount is filled with zeros to 13 digits, so 1234 becomes 0000000001234; the code after it
  // is written without filling.
  EXPECT_EQ(Output(), "$00003\t" + Name("MLEKO 2% 1L", 19) + "\t2\t99\t3\t16\t1\t0000000001234\t100036\t1\r\n");
  EXPECT_EQ(Reg().Commands()[0].command, 0xAC);
  EXPECT_EQ(Reg().Commands()[0].data, (Bytes{3, 0}));
}

TEST_F(Records, LargeNumbersAndAmounts) {
  // The largest values of 48 and 32 bits. The 15-digit amount is longer than the 13-digit field
  // and must come out whole: the width is a minimum, not a limit.
  ASSERT_NO_FATAL_FAILURE(Prepared("0x16", "capacity 65535\narticle 65535 \"X\" amount=281474976710655 code=4294967295\n"
                                        "article 300 \"Y\" amount=0 code=0\n"));
  uint32_t numer = 65535;
  ASSERT_TRUE(OdczytanieRekorduA(numer, 1, 65535)) << int(KodWyniku);
  numer = 300;
  ASSERT_TRUE(OdczytanieRekorduA(numer, 1, 65535)) << int(KodWyniku);
  EXPECT_EQ(Reg().Commands()[0].data, (Bytes{0xFF, 0xFF}));
  // 300 is 0x012C, sent low byte first as 2C 01.
  EXPECT_EQ(Reg().Commands()[1].data, (Bytes{0x2C, 0x01}));
  EXPECT_EQ(Output(), "$65535\t" + Name("X", 19) + "\t1\t1\t0\t1\t0\t281474976710655\t4294967295\t0\r\n" +
                          "$00300\t" + Name("Y", 19) + "\t1\t1\t0\t1\t0\t0000000000000\t0\t0\r\n");
}

// One field value on one register type; `written` tells whether the record passes the check and
// gets its line.
struct RangeCase {
  const char *name;
  const char *typ;
  const char *article;
  bool written;
};

class RangeCheck : public Records, public ::testing::WithParamInterface<RangeCase> {};

// A byte out of its range ends the run with 23 and the exit report; the record gets no
// line.
TEST_P(RangeCheck, OutOfRangeEndsTheRun) {
  const RangeCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepared(c.typ, std::string("article 7 \"A\" ") + c.article + "\n"));
  uint32_t numer = 7;
  EXPECT_EQ(OdczytanieRekorduA(numer, 1, 10), c.written);
  // The number moves past the record whether it was accepted or refused.
  EXPECT_EQ(numer, 8u);
  if (c.written) {
    EXPECT_EQ(KodWyniku, 0);
    EXPECT_FALSE(RekordZakonczylPrace);
    EXPECT_NE(Output(), "");
  } else {
    EXPECT_EQ(KodWyniku, Wynik::NiepoprawnaOdpowiedz);
    EXPECT_TRUE(RekordZakonczylPrace);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(UchwytPlikuWyjscia, -1);  // the report closed it
    EXPECT_EQ(ReadFile("RAPORT.TXT").substr(0, 6), "#\r\n#23");
  }
}

// The highest group depends on the type: 7 on 0x16, 9 on 0x70, while 0x6F takes at least 8.
// "Bounds" covers mostly lower limits; the upper ones of department, rate and unit (99, 3, 16)
// pass in LayoutALine.
INSTANTIATE_TEST_SUITE_P(
    Fields, RangeCheck,
    ::testing::Values(RangeCase{"Group8On16", "0x16", "group=8", false},
                      RangeCase{"Group8On6F", "0x6F", "group=8", true},
                      RangeCase{"Group9On70", "0x70", "group=9", true},
                      RangeCase{"Group10On70", "0x70", "group=10", false},
                      RangeCase{"Group0", "0x16", "group=0", false},
                      RangeCase{"Dept0", "0x16", "dept=0", false},
                      RangeCase{"Dept100", "0x16", "dept=100", false},
                      RangeCase{"Rate4", "0x16", "rate=4", false},
                      RangeCase{"Unit0", "0x16", "unit=0", false},
                      RangeCase{"Unit17", "0x16", "unit=17", false},
                      RangeCase{"Flag2", "0x16", "flag=2", false},
                      RangeCase{"LastFlag2", "0x16", "flag2=2", false},
                      RangeCase{"Bounds", "0x16", "group=7 dept=1 rate=0 unit=1 flag=1 flag2=1", true}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(Records, NumberAdvancesOutsideTheRangeAndOverMissingRecords) {
  ASSERT_NO_FATAL_FAILURE(Prepared("0x16", "capacity 20\narticle 5 \"A\"\n"));
  // 4 and 11 lie just outside the range 5 to 10: the call succeeds and steps the number, but sends
  // the register nothing.
  uint32_t numer = 4;
  ASSERT_TRUE(OdczytanieRekorduA(numer, 5, 10));
  EXPECT_EQ(numer, 5u);
  numer = 11;
  ASSERT_TRUE(OdczytanieRekorduA(numer, 5, 10));
  EXPECT_EQ(numer, 12u);
  EXPECT_TRUE(Reg().Commands().empty());
  numer = 6;  // within the table, no article: status 102, skipped
  ASSERT_TRUE(OdczytanieRekorduA(numer, 5, 10)) << int(KodWyniku);
  EXPECT_EQ(numer, 7u);
  EXPECT_EQ(Reg().Commands().size(), 1u);
  EXPECT_EQ(Output(), "");
}

TEST_F(Records, OtherFailureStays) {
  ASSERT_NO_FATAL_FAILURE(Prepared("0x16", "capacity 20\n"));
  // Unlike a missing article, this is not skipped: the call fails and leaves its code for the
  // caller. The number still advances, and the run is not marked as ended.
  uint32_t numer = 21;  // past the table: status 5
  EXPECT_FALSE(OdczytanieRekorduA(numer, 1, 30));
  EXPECT_EQ(KodWyniku, Wynik::KoniecRekordow);
  EXPECT_EQ(numer, 22u);
  EXPECT_FALSE(RekordZakonczylPrace);
}

TEST_F(Records, G7RecordIsRearrangedAndNamesTheNextNumber) {
  ASSERT_NO_FATAL_FAILURE(
      Prepared("0x75", "capacity 100\narticle 1 \"CHLEB\" group=3 dept=12 amount=1234 code=77\narticle 40 \"B\"\n"));
  uint32_t numer = 1;
  ASSERT_TRUE(OdczytanieRekorduA(numer, 1, 100)) << int(KodWyniku);
  // The reply carries the number of the next article, so the reader jumps from 1 to 40 without
  // asking for those between.
  EXPECT_EQ(numer, 40u);
  // This form of the line has no rate, unit or flags: only name, group, department, amount and
  // code.
  EXPECT_EQ(Output(), "$00001\t" + Name("CHLEB", 18) + "\t3\t12\t0000000001234\t77\r\n");
  EXPECT_EQ(Reg().Commands()[0].command, 0x03);
  numer = 2;  // missing: the number only advances
  ASSERT_TRUE(OdczytanieRekorduA(numer, 1, 100)) << int(KodWyniku);
  EXPECT_EQ(numer, 3u);
}

// A group out of range ends the run here just as in the 0xAC records: result 23 and
// RekordZakonczylPrace set.
TEST_F(Records, G7GroupDigitOutOfRange) {
  ASSERT_NO_FATAL_FAILURE(Prepared("0x76", "article 1 \"A\" group=8\n"));
  uint32_t numer = 1;
  EXPECT_FALSE(OdczytanieRekorduA(numer, 1, 10));
  EXPECT_EQ(KodWyniku, Wynik::NiepoprawnaOdpowiedz);
  EXPECT_TRUE(RekordZakonczylPrace);
}

TEST_F(Records, LayoutBLines) {
  ASSERT_NO_FATAL_FAILURE(
      Prepared("0x25", "capacity 50\narticle 2 \"CHLEB ZYTNI\" amount=1234 code=5900001\narticle 9 \"B\"\n"));
  uint32_t numer = 2;
  ASSERT_TRUE(OdczytanieRekorduB(numer, 1, 50)) << int(KodWyniku);
  // As with the G7 record, the reply names the next article, here 9.
  EXPECT_EQ(numer, 9u);
  EXPECT_EQ(Output(), "$00002\t" + Name("CHLEB ZYTNI", 20) + "\t0000000001234\t5900001\r\n");
  EXPECT_EQ(Reg().Commands()[0].command, 0x03);
}

TEST_F(Records, LayoutBOfTheFourTypesCarriesANumberInTheAmount) {
  ASSERT_NO_FATAL_FAILURE(Prepared("0x27", "capacity 50\narticle 2 \"A\" unit=3 amount=1234 code=9\n"));
  uint32_t numer = 2;
  ASSERT_TRUE(OdczytanieRekorduB(numer, 1, 50)) << int(KodWyniku);
  EXPECT_EQ(numer, 3u);
  // The unit, 3, gets a field of its own before the amount, and the amount still reads 1234. With
  // no later article, the number just goes from 2 to 3.
  EXPECT_EQ(Output(), "$00002\t" + Name("A", 20) + "\t3\t0000000001234\t9\r\n");
}

TEST_F(Records, NakInTheReplyOfLayoutB) {
  for (const char *typ : {"0x25", "0x77"}) {
    SCOPED_TRACE(typ);
    // Both types run within one test, so the driver state is reset before each register is set up.
    ZerowanieStanuSterownika();
    ASSERT_NO_FATAL_FAILURE(Prepared(typ, "capacity 50\n"));
    // No acknowledgement, two bytes of command data, then 0x15 (NAK) where the record should
    // begin.
    Reg().SetCanned(0x03, {{}, 2, {0x15}});
    uint32_t numer = 1;
    EXPECT_FALSE(OdczytanieRekorduB(numer, 1, 50));
    // Outside the price checkers a NAK is a NAK; to them it is a wrong answer.
    EXPECT_EQ(KodWyniku, std::string(typ) == "0x25" ? Wynik::Nak : Wynik::NiepoprawnaOdpowiedz);
    // The same two steps as in TearDown, so that the next pass can open the output file and the
    // port afresh.
    ZamknieciePliku(&UchwytPlikuWyjscia);
    UstawieniePozostawiacOtwartyPortSzeregowy(false);
  }
}

// A register error is moved out of KodWyniku into `blad` and written as a line, leaving the result
// 0 so that reading can go on. No register is needed, only the output file.
TEST_F(Records, RegisterErrorBecomesALine) {
  ASSERT_NO_FATAL_FAILURE(OutputFile());
  KodWyniku = 222;
  uint8_t blad = 0;
  EXPECT_TRUE(ZapisanieBleduRekordu(12, blad));
  EXPECT_EQ(blad, 222);
  EXPECT_EQ(KodWyniku, 0);
  KodWyniku = Wynik::NiepoprawnaOdpowiedz;
  blad = 0;
  // Result 23 is no register error: nothing is written, so 13 is absent from the output below, and
  // both `blad` and KodWyniku keep their values.
  EXPECT_FALSE(ZapisanieBleduRekordu(13, blad));
  EXPECT_EQ(blad, 0);
  EXPECT_EQ(KodWyniku, Wynik::NiepoprawnaOdpowiedz);
  for (uint8_t kod : {200, 209, 221, 227, 232}) {
    KodWyniku = kod;
    EXPECT_TRUE(ZapisanieBleduRekordu(14, blad));
    EXPECT_EQ(blad, kod);
  }
  EXPECT_EQ(Output(), "$00012\t222\r\n$00014\t200\r\n$00014\t209\r\n$00014\t221\r\n$00014\t227\r\n$00014\t232\r\n");
}

// Status 122 leaves two more bytes on the line: the exchange reads them and the record
// still becomes an error line.
TEST_F(Records, Status122FromTheRegister) {
  ASSERT_NO_FATAL_FAILURE(Prepared("0x16", "capacity 50\n"));
  Reg().SetCanned(0xAC, {{0x06}, 2, {122, 1, 2}});
  uint32_t numer = 4;
  EXPECT_FALSE(OdczytanieRekorduA(numer, 1, 50));
  uint8_t blad = 0;
  // Status 122 has become result 222. The number is given as 4 and not as `numer`, which can move
  // on even when a read fails, as in OtherFailureStays.
  EXPECT_TRUE(ZapisanieBleduRekordu(4, blad));
  EXPECT_EQ(Output(), "$00004\t222\r\n");
}

TEST_F(Records, FailedWriteGives17AndTheReport) {
  ASSERT_NO_FATAL_FAILURE(Prepared("0x16", "article 1 \"A\"\n"));
  // Returning 0 makes the write to the output file fall short; -1 lets other writes through, which
  // the exit report needs to reach its own file.
  HakZapisu = [](int handle, uint32_t) -> long { return handle == UchwytPlikuWyjscia ? 0 : -1; };
  uint32_t numer = 1;
  EXPECT_FALSE(OdczytanieRekorduA(numer, 1, 10));
  EXPECT_EQ(KodWyniku, Wynik::BladZapisuWy);
  EXPECT_TRUE(RekordZakonczylPrace);
  HakZapisu = nullptr;
  // The report opens with an empty "#" line, and the result follows the next "#": 17 here, 23 for
  // a value out of range.
  EXPECT_EQ(ReadFile("RAPORT.TXT").substr(0, 6), "#\r\n#17");
}

}  // namespace
