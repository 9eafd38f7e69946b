/*
 * Checks text-to-number validators by what they return and by which output bytes they write.
 * Outputs start at 0xAA and usually have a guard byte behind them, so a skipped write, a partial
 * write or an overrun shows. Two parameterised fixtures run tables of cases for functions sharing
 * a signature, one for six-byte and one for one-byte outputs; plain tests cover the rest. What a
 * refused text leaves behind differs by function: the six-byte, Long and decimal-fraction ones
 * clear their output, the Word and one-byte ones leave it alone, and the range one still delivers
 * the number it read.
 */
#include <morvidt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The first value that no longer fits in six bytes, 281474976710656; the largest valid one is this
// minus 1.
constexpr uint64_t k2do48 = uint64_t{1} << 48;

using Szesciobajtowa = bool (*)(const char *, uint8_t *);

// One row of a six-byte table. For a refused text wartosc is ignored, because the test then
// expects zero.
struct PrzypadekSzesciobajtowy {
  Szesciobajtowa funkcja;
  const char *nazwa;
  const char *tekst;
  bool poprawny;
  uint64_t wartosc;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes instead of the function name and
// its text.
void PrintTo(const PrzypadekSzesciobajtowy &p, std::ostream *os) { *os << p.nazwa << "(\"" << p.tekst << "\")"; }

// Expands to two initialisers, the function pointer and its name as text. Both case structs must
// therefore keep funkcja and nazwa as their first two fields, in that order.
#define SZESC(f) f, #f

// Empty on purpose: it only ties the parameter type to the test body, which the four tables below
// share.
class SzesciobajtowaTest : public testing::TestWithParam<PrzypadekSzesciobajtowy> {};

// Six bytes out and not one more; all zero when the text is not valid.
TEST_P(SzesciobajtowaTest, WartoscNaSzesciuBajtach) {
  const auto &p = GetParam();
  // Six bytes for the result and a seventh as guard.
  uint8_t bufor[7];
  // A non-zero fill means the zeros expected after a refusal must have been written by the
  // function itself.
  std::memset(bufor, 0xAA, sizeof bufor);
  EXPECT_EQ(p.funkcja(p.tekst, bufor), p.poprawny);
  uint64_t wartosc = 0;
  // Reads the bytes from the highest index down because the result is stored low byte first: 0x41,
  // 0x42 and four zeros give 0x4241.
  for (int i = 5; i >= 0; --i) wartosc = wartosc << 8 | bufor[i];
  EXPECT_EQ(wartosc, p.poprawny ? p.wartosc : 0);
  EXPECT_EQ(bufor[6], 0xAA);
}

// Spaces around the digits are accepted, but a tab, an inner space, a sign or a point is not.
// Leading zeros do not count against the range. The two larger refused values show what wrapping
// would hide: 281474976710661 is 2^48 + 5 and would come out as 5, and 18446744073709551616 is
// 2^64, which a 64-bit accumulator would turn into 0.
INSTANTIATE_TEST_SUITE_P(
    Dziesietna, SzesciobajtowaTest,
    testing::Values(PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "281474976710655", true, k2do48 - 1},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), " 12 ", true, 12},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "00000000000000000000042", true, 42},
                    // Out of range is refused, not wrapped to the low 48 bits.
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "281474976710656", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "281474976710661", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "18446744073709551616", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "1 2", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "-1", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "1.0", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "\t1", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "   ", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaDec), "", false, 0}));

// Bare "1A" is refused, yet one space before or after it is enough to make it valid, as is $, 0x,
// or an h at either end. A marker with no digits is refused, and so is a space between the digits
// and the closing H. The range ends at twelve F digits; $1000000000000 is 2^48.
INSTANTIATE_TEST_SUITE_P(
    Szesnastkowa, SzesciobajtowaTest,
    testing::Values(PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "1A", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), " 1A", true, 26},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "1a ", true, 26},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "1Ah", true, 26},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "h1a", true, 26},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "$1a", true, 26},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "0x1A", true, 26},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "0x", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "H", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "$", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "$1G", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "$1A H", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "$FFFFFFFFFFFF", true, k2do48 - 1},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "$123456789ABC", true, 0x123456789ABC},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaHex), "$1000000000000", false, 0}));

// The first character becomes the lowest byte, so 'AB' is 0x4241 and six characters fill the
// output. Spaces outside the quotes are dropped while one inside is data. The outer quotes
// delimit, so three in a row mean the quote character 0x27. A character above 0x7F must not be
// sign-extended: 0xB9 stays 0xB9.
INSTANTIATE_TEST_SUITE_P(
    WCudzyslowie, SzesciobajtowaTest,
    testing::Values(PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaWCudzyslowie), "'AB'", true, 0x4241},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaWCudzyslowie), "''", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaWCudzyslowie), "'", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaWCudzyslowie), "'AB", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaWCudzyslowie), "'ABCDEF'", true, 0x464544434241},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaWCudzyslowie), "'ABCDEFG'", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaWCudzyslowie), " ' ' ", true, 0x20},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaWCudzyslowie), "'''", true, 0x27},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowaWCudzyslowie), "'\xB9'", true, 0xB9}));

// Any of the three notations, tried in the order decimal, hexadecimal, characters.
INSTANTIATE_TEST_SUITE_P(
    Dowolna, SzesciobajtowaTest,
    testing::Values(PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowa), "65", true, 65},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowa), "$41", true, 65},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowa), "41H", true, 65},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowa), "0x41", true, 65},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowa), "'A'", true, 65},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowa), " 41 ", true, 41},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowa), "4 1", false, 0},
                    PrzypadekSzesciobajtowy{SZESC(PoprawnaLiczbaSzesciobajtowa), "281474976710656", false, 0}));

// A 32-bit or an 8-bit output, with room behind it to see what is written.
struct Wyjscie32 {
  uint32_t wartosc = 0xAAAAAAAA;
  // A one-byte field needs no alignment, so it sits directly behind wartosc and catches a write of
  // even one byte too many.
  uint8_t straznik = 0xAA;
};
struct Wyjscie8 {
  uint8_t wartosc = 0xAA;
  uint8_t straznik = 0xAA;
};

// Refusal stores zero here. 4294967296 fits in six bytes but not in four, and 281474976710657 is
// 2^48 + 1, which would pass as 1 if the six-byte range were not enforced first.
TEST(PoprawnaLiczbaTypuLong, Przypadki) {
  struct {
    const char *tekst;
    bool poprawny;
    uint32_t wartosc;
  } const przypadki[] = {
      {"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {" 12 ", true, 12}, {"1 2", false, 0},
      {"-1", false, 0},                  {"$FFFFFFFF", true, 0xFFFFFFFF}, {"$100000000", false, 0},
      {"'ABCD'", true, 0x44434241},      {"'ABCDE'", false, 0},    {"281474976710656", false, 0},
      {"281474976710657", false, 0},     {"", false, 0},
  };
  for (const auto &p : przypadki) {
    // A fresh output for each case, so a zero cannot be left over from the case before.
    Wyjscie32 w;
    EXPECT_EQ(PoprawnaLiczbaTypuLong(p.tekst, &w.wartosc), p.poprawny) << p.tekst;
    EXPECT_EQ(w.wartosc, p.wartosc) << p.tekst;
    EXPECT_EQ(w.straznik, 0xAA);
  }
}

// The return value and the output are separate answers: "16" against 1 to 15 returns false but
// still stores 16, while unreadable text stores 0. Both bounds are inclusive. With the bounds
// reversed, as in 10 to 1, nothing is in range, and the number is stored all the same.
TEST(PoprawnaLiczbaZPodanegoZakresu, WartoscTakzePozaZakresem) {
  struct {
    const char *tekst;
    uint32_t od, doo;
    bool poprawny;
    uint32_t wartosc;
  } const przypadki[] = {
      {"16", 1, 15, false, 16},  {"15", 1, 15, true, 15},  {"1", 1, 15, true, 1},
      {"0", 1, 15, false, 0},    {"x", 1, 15, false, 0},   {"4294967295", 0, 4294967295u, true, 4294967295u},
      {"5", 10, 1, false, 5},
  };
  for (const auto &p : przypadki) {
    Wyjscie32 w;
    EXPECT_EQ(PoprawnaLiczbaZPodanegoZakresu(p.tekst, p.od, p.doo, &w.wartosc), p.poprawny) << p.tekst;
    EXPECT_EQ(w.wartosc, p.wartosc) << p.tekst;
  }
}

TEST(PoprawnaLiczbaTypuWord, CzteryBajtyAlboNic) {
  // One output is shared by the three calls, because the last check needs the 65535 left by the
  // first. Writing only two bytes would give 0xAAAAFFFF instead.
  Wyjscie32 w;
  EXPECT_TRUE(PoprawnaLiczbaTypuWord("65535", &w.wartosc));
  EXPECT_EQ(w.wartosc, 65535u);  // the two high bytes too
  EXPECT_EQ(w.straznik, 0xAA);
  EXPECT_FALSE(PoprawnaLiczbaTypuWord("65536", &w.wartosc));
  EXPECT_FALSE(PoprawnaLiczbaTypuWord("abc", &w.wartosc));
  EXPECT_EQ(w.wartosc, 65535u);  // untouched
}

using Waska = bool (*)(const char *, uint8_t *);

// As in the six-byte table, wartosc counts only for valid texts; the 0 in refused rows is a
// filler.
struct PrzypadekWaski {
  Waska funkcja;
  const char *nazwa;
  const char *tekst;
  bool poprawny;
  uint8_t wartosc;
};

void PrintTo(const PrzypadekWaski &p, std::ostream *os) { *os << p.nazwa << "(\"" << p.tekst << "\")"; }

class WaskaTest : public testing::TestWithParam<PrzypadekWaski> {};

// One byte out when valid; untouched otherwise.
TEST_P(WaskaTest, JedenBajtAlboNic) {
  const auto &p = GetParam();
  Wyjscie8 w;
  EXPECT_EQ(p.funkcja(p.tekst, &w.wartosc), p.poprawny);
  // Refusal must leave the 0xAA fill, unlike the six-byte functions, which store zeros.
  EXPECT_EQ(w.wartosc, p.poprawny ? p.wartosc : 0xAA);
  EXPECT_EQ(w.straznik, 0xAA);
}

// The byte function takes decimal, marked hexadecimal and quoted characters, up to 255. The
// Boolean one takes just 0 and 1, and a word such as "tak" is refused.
INSTANTIATE_TEST_SUITE_P(
    Bajt, WaskaTest,
    testing::Values(PrzypadekWaski{SZESC(PoprawnaLiczbaTypuByte), "255", true, 255},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaTypuByte), "256", false, 0},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaTypuByte), "'A'", true, 65},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaTypuByte), "0FFH", true, 255},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaTypuByte), "0", true, 0},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaTypuBoolean), "1", true, 1},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaTypuBoolean), "0", true, 0},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaTypuBoolean), "2", false, 0},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaTypuBoolean), "tak", false, 0}));

// Digits are hexadecimal without a marker here, so "12" is 18, and the markers $ and H are
// refused. A trailing space is accepted, a leading one is not. "0FF" passes with three digits
// while "100", which is 256, does not: the value sets the limit, not the length.
INSTANTIATE_TEST_SUITE_P(
    BajtSzesnastkowo, WaskaTest,
    testing::Values(PrzypadekWaski{SZESC(PoprawnaLiczbaHEXTypuByte), "FF", true, 255},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaHEXTypuByte), "0FF", true, 255},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaHEXTypuByte), "12", true, 0x12},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaHEXTypuByte), "ff ", true, 255},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaHEXTypuByte), " FF", false, 0},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaHEXTypuByte), "$FF", false, 0},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaHEXTypuByte), "FFH", false, 0},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaHEXTypuByte), "100", false, 0},
                    PrzypadekWaski{SZESC(PoprawnaLiczbaHEXTypuByte), "", false, 0}));

// Accepts the whole word or its first letter in either case: none is 0, odd 1, even 2. The match
// must be exact, so a trailing space fails, and so does "EVENONE", although it starts with EVEN
// and ends with NONE.
INSTANTIATE_TEST_SUITE_P(
    Parzystosc, WaskaTest,
    testing::Values(PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "even", true, 2},
                    PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "o", true, 1},
                    PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "None", true, 0},
                    PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "N", true, 0},
                    PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "ODD", true, 1},
                    PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "E", true, 2},
                    PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "NONE ", false, 0},
                    PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "EVENONE", false, 0},
                    PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "M", false, 0},
                    PrzypadekWaski{SZESC(PoprawnyNapisOpisujacyParzystosc), "", false, 0}));

// The number comes back as an integer and a count of decimal places, with trailing zeros of the
// fraction dropped: "12.50" gives 125 and 1. A comma is a decimal separator, so "1,000" is 1, not
// a thousand. The zeros must go before the range check: 42949672.950 fits as 4294967295 with 2
// places, but 42949672950 would overflow 32 bits. Digits are required on both sides of the
// separator, and a refusal clears both outputs.
TEST(PoprawnaLiczbaZmiennoprzecinkowa, Przypadki) {
  struct {
    const char *tekst;
    bool poprawny;
    uint32_t wartosc;
    uint8_t miejsca;
  } const przypadki[] = {
      {"12.50", true, 125, 1},       {"1,000", true, 1, 0},      {"007", true, 7, 0},
      {"0.05", true, 5, 2},          {"1.0", true, 1, 0},        {"42949672.950", true, 4294967295u, 2},
      {"4294967296", false, 0, 0},   {".5", false, 0, 0},        {"5.", false, 0, 0},
      {"1.2.3", false, 0, 0},        {"-1", false, 0, 0},        {"+1", false, 0, 0},
      {"1 ", false, 0, 0},           {" 1", false, 0, 0},        {"", false, 0, 0},
  };
  for (const auto &p : przypadki) {
    uint32_t wartosc = 0xAAAAAAAA;
    uint8_t miejsca = 0xAA;
    EXPECT_EQ(PoprawnaLiczbaZmiennoprzecinkowa(p.tekst, &wartosc, &miejsca), p.poprawny) << p.tekst;
    EXPECT_EQ(wartosc, p.wartosc) << p.tekst;
    EXPECT_EQ(miejsca, p.miejsca) << p.tekst;
  }
}

// This one only answers yes or no, up to 2^64 - 1. It is more lenient than the others: empty text
// and spaces alone count as valid, and a space between digits is ignored.
TEST(PoprawnaLiczbaOsmiobajtowa, Przypadki) {
  EXPECT_TRUE(PoprawnaLiczbaOsmiobajtowa("18446744073709551615"));
  EXPECT_FALSE(PoprawnaLiczbaOsmiobajtowa("18446744073709551616"));
  EXPECT_TRUE(PoprawnaLiczbaOsmiobajtowa(""));
  EXPECT_TRUE(PoprawnaLiczbaOsmiobajtowa("   "));
  EXPECT_TRUE(PoprawnaLiczbaOsmiobajtowa("1 000"));
  EXPECT_FALSE(PoprawnaLiczbaOsmiobajtowa("1a"));
  EXPECT_FALSE(PoprawnaLiczbaOsmiobajtowa("-1"));
}

TEST(Znaki, CyfraIKropka) {
  uint8_t cyfra = 0xAA;
  EXPECT_TRUE(ZnakJestCyfra('7', &cyfra));
  EXPECT_EQ(cyfra, 7);
  EXPECT_TRUE(ZnakJestCyfra('0', &cyfra));
  EXPECT_EQ(cyfra, 0);
  EXPECT_TRUE(ZnakJestCyfra('9', &cyfra));
  EXPECT_EQ(cyfra, 9);
  // '/' and ':' are the ASCII neighbours of '0' and '9', so they test both ends of the range;
  // '\xB9' is negative where char is signed.
  for (char c : {'a', '/', ':', '\xB9'}) {
    // Refilled before each call, so the zero expected below must come from that call.
    cyfra = 0xAA;
    EXPECT_FALSE(ZnakJestCyfra(c, &cyfra)) << c;
    EXPECT_EQ(cyfra, 0);
  }
  EXPECT_TRUE(ZnakJestKropkaLubPrzecinkiem('.'));
  EXPECT_TRUE(ZnakJestKropkaLubPrzecinkiem(','));
  EXPECT_FALSE(ZnakJestKropkaLubPrzecinkiem(';'));
}

// Texts are at most 255 characters; a longer one is no number at all.
TEST(DlugiNapis, PonadLimitNiePoprawny) {
  // 255 characters with the value 1. The longer text adds one more leading zero, so its value is
  // the same and length alone can be the reason for refusing it.
  const std::string limit = std::string(254, '0') + "1";
  const std::string zaDlugi = "0" + limit;
  uint8_t v6[6];
  uint32_t v32 = 0;
  uint8_t v8 = 0xAA;
  EXPECT_TRUE(PoprawnaLiczbaSzesciobajtowa(limit.c_str(), v6));
  EXPECT_EQ(v6[0], 1);
  EXPECT_FALSE(PoprawnaLiczbaSzesciobajtowa(zaDlugi.c_str(), v6));
  // The earlier call left 1 here, so this shows that the over-long text cleared it; the order of
  // the calls matters.
  EXPECT_EQ(v6[0], 0);
  EXPECT_FALSE(PoprawnaLiczbaSzesciobajtowaDec(zaDlugi.c_str(), v6));
  EXPECT_FALSE(PoprawnaLiczbaTypuLong(zaDlugi.c_str(), &v32));
  EXPECT_FALSE(PoprawnaLiczbaTypuWord(zaDlugi.c_str(), &v32));
  EXPECT_FALSE(PoprawnaLiczbaTypuByte(zaDlugi.c_str(), &v8));
  EXPECT_EQ(v8, 0xAA);
  EXPECT_FALSE(PoprawnaLiczbaOsmiobajtowa(zaDlugi.c_str()));
  EXPECT_TRUE(PoprawnaLiczbaOsmiobajtowa(limit.c_str()));
  uint8_t miejsca = 0;
  // 257 characters. The value would be 1 with 255 decimal places, which fits both outputs, so
  // again only the length rules it out.
  const std::string ulamek = "0." + std::string(254, '0') + "1";
  EXPECT_FALSE(PoprawnaLiczbaZmiennoprzecinkowa(ulamek.c_str(), &v32, &miejsca));
}

}  // namespace
