/*
 * Checks conversions between decimal text and numbers of eight or six bytes, stored low byte
 * first. Fixed cases cover the status, the shared result areas and the exact widths;
 * SprawdzenieWartosci then takes values from text to bytes and back and compares them with native
 * 128-bit arithmetic, which can also hold values too big for the tested code. The text-to-number
 * call reports through the global StatusKonwersji and returns a pointer into an area that the next
 * call overwrites, so a result must be compared or copied before then.
 */
#include "support/liczby.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

namespace {

__extension__ typedef unsigned __int128 u128;

// Digits come out lowest first and are put in front; zero is handled apart because the loop would
// give an empty text.
std::string Dziesietnie(u128 x) {
  if (x == 0) return "0";
  std::string s;
  for (; x != 0; x /= 10) s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
  return s;
}

// Shifting fixes the order whatever the machine's own: 258 gives 2, 1 and six zeros.
std::array<uint8_t, 8> Bajty(uint64_t x) {
  std::array<uint8_t, 8> b{};
  for (auto &c : b) c = static_cast<uint8_t>(x), x >>= 8;
  return b;
}

std::array<uint8_t, 8> Wynik(const uint8_t *p) {
  std::array<uint8_t, 8> b;
  std::memcpy(b.data(), p, 8);
  return b;
}

// The first value that no longer fits in eight bytes.
const u128 k2do64 = u128{1} << 64;

struct PrzypadekTekstu {
  const char *tekst;
  uint32_t status;
  uint64_t wartosc;
};

// Found by gtest through the argument's namespace, so a failure names the text instead of dumping
// the struct's bytes.
void PrintTo(const PrzypadekTekstu &p, std::ostream *os) { *os << '"' << p.tekst << '"'; }

class TekstNaLiczbe : public testing::TestWithParam<PrzypadekTekstu> {};

TEST_P(TekstNaLiczbe, WartoscIStatus) {
  const auto &p = GetParam();
  // Set beforehand, so that a call which left the status alone would show.
  StatusKonwersji = 99;
  const uint8_t *wynik = TekstNaLiczbeOsmiobajtowa(p.tekst);
  EXPECT_EQ(StatusKonwersji, p.status);
  EXPECT_EQ(Wynik(wynik), Bajty(p.wartosc));
}

// Spaces are skipped even between digits, but a tab is a bad character. Leading zeros never cause
// an overflow, and both kinds of failure give the value 0.
INSTANTIATE_TEST_SUITE_P(
    Przypadki, TekstNaLiczbe,
    testing::Values(PrzypadekTekstu{"1 2 3", KonwersjaPoprawna, 123}, PrzypadekTekstu{" ", KonwersjaPoprawna, 0},
                    PrzypadekTekstu{"", KonwersjaPoprawna, 0}, PrzypadekTekstu{"007", KonwersjaPoprawna, 7},
                    PrzypadekTekstu{"18446744073709551615", KonwersjaPoprawna, UINT64_MAX},
                    PrzypadekTekstu{"18446744073709551616", KonwersjaPrzepelnienie, 0},
                    PrzypadekTekstu{"000000000000000000000000018446744073709551615", KonwersjaPoprawna, UINT64_MAX},
                    PrzypadekTekstu{"12a", KonwersjaBlednyZnak, 0}, PrzypadekTekstu{"-1", KonwersjaBlednyZnak, 0},
                    PrzypadekTekstu{"1\t2", KonwersjaBlednyZnak, 0},
                    // Whatever comes first decides: the overflow or the bad character.
                    PrzypadekTekstu{"99999999999999999999x", KonwersjaPrzepelnienie, 0},
                    PrzypadekTekstu{"x99999999999999999999", KonwersjaBlednyZnak, 0}));

TEST(TekstNaLiczbe, ZeraPoBledzieNieZaleznaOdPoprzedniegoWyniku) {
  const uint8_t *dobry = TekstNaLiczbeOsmiobajtowa("255");
  EXPECT_EQ(dobry[0], 255);
  // The digit 2 was already accepted when x stops the conversion; it must not stay in the result.
  const uint8_t *zly = TekstNaLiczbeOsmiobajtowa("2x");
  EXPECT_EQ(Wynik(zly), Bajty(0));
  // The result area was cleared at the start of the failed call.
  EXPECT_EQ(Wynik(dobry), Bajty(0));
}

TEST(LiczbaNaTekst, Krance) {
  char tekst[32];
  EXPECT_STREQ(LiczbaOsmiobajtowaDoTekstu(Bajty(0).data(), tekst), "0");
  EXPECT_STREQ(LiczbaOsmiobajtowaDoTekstu(Bajty(10).data(), tekst), "10");
  EXPECT_STREQ(LiczbaOsmiobajtowaDoTekstu(Bajty(UINT64_MAX).data(), tekst), "18446744073709551615");
  const uint8_t ff6[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Six bytes of 0xFF are 2^48 - 1, the largest six-byte value.
  EXPECT_STREQ(LiczbaSzesciobajtowaDoTekstu(ff6, tekst), "281474976710655");
}

// The text lives in one buffer owned by the function, so a caller that needs two results must copy
// the first.
TEST(LiczbaNaTekst, DrugieWywolanieNadpisujePierwszyWynik) {
  const char *pierwszy = LiczbaOsmiobajtowaNaTekst(Bajty(10).data());
  EXPECT_STREQ(pierwszy, "10");
  const char *drugi = LiczbaOsmiobajtowaNaTekst(Bajty(42).data());
  EXPECT_EQ(pierwszy, drugi);
  EXPECT_STREQ(pierwszy, "42");
}

TEST(LiczbaNaTekst, SzesciobajtowaNieCzytaPozaSzescBajtow) {
  // Two bytes after the number that must not count as its top bytes.
  const uint8_t bufor[8] = {1, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  char tekst[32];
  EXPECT_STREQ(LiczbaSzesciobajtowaDoTekstu(bufor, tekst), "1");
}

TEST(Zerowanie, ZerujeDokladnieSwojaSzerokosc) {
  uint8_t bufor[10];
  std::memset(bufor, 0xAA, sizeof bufor);
  // Starting one byte in leaves a marker on both sides, so clearing too much shows at either end.
  ZerowanieLiczbyOsmiobajtowej(bufor + 1);
  EXPECT_EQ(bufor[0], 0xAA);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(bufor[i], 0) << i;
  EXPECT_EQ(bufor[9], 0xAA);

  std::memset(bufor, 0xAA, sizeof bufor);
  ZerowanieLiczbySzesciobajtowej(bufor + 1);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(bufor[i], 0) << i;
  EXPECT_EQ(bufor[7], 0xAA);
}

// Both directions against native arithmetic, over the boundaries and many random values
// of every magnitude (a fixed seed, so a failure repeats).
void SprawdzenieWartosci(u128 x) {
  const std::string tekst = Dziesietnie(x);
  const uint8_t *wynik = TekstNaLiczbeOsmiobajtowa(tekst.c_str());
  if (x >= k2do64) {
    ASSERT_EQ(StatusKonwersji, KonwersjaPrzepelnienie) << tekst;
    ASSERT_EQ(Wynik(wynik), Bajty(0)) << tekst;
    // A value past 64 bits has no bytes to turn back into text, so only the failure is checked.
    return;
  }
  const auto v = static_cast<uint64_t>(x);
  ASSERT_EQ(StatusKonwersji, KonwersjaPoprawna) << tekst;
  ASSERT_EQ(Wynik(wynik), Bajty(v)) << tekst;
  ASSERT_STREQ(LiczbaOsmiobajtowaNaTekst(Bajty(v).data()), tekst.c_str());
  // Below 2^48 the top two bytes are zero, and the first six bytes hold the whole number.
  if (v < (uint64_t{1} << 48)) {
    char szesc[32];
    ASSERT_STREQ(LiczbaSzesciobajtowaDoTekstu(Bajty(v).data(), szesc), tekst.c_str());
  }
}

TEST(Konwersje, ZgodneZArytmetykaNatywna) {
  const u128 granice[] = {0,
                          1,
                          9,
                          10,
                          (u128{1} << 48) - 1,
                          u128{1} << 48,
                          (u128{1} << 63),
                          k2do64 - 1,
                          k2do64,
                          k2do64 + 1,
                          k2do64 * 10,
                          ~u128{0}};
  for (u128 x : granice) SprawdzenieWartosci(x);

  std::mt19937_64 los(20260614);
  for (int i = 0; i < 20000; ++i) {
    // Two draws fill 128 bits and the shift of 0 to 127 spreads the sizes: a shift of 120 leaves
    // at most 8 bits.
    const u128 x = (u128{los()} << 64 | los()) >> (los() % 128);
    SprawdzenieWartosci(x);
    // A failed ASSERT leaves only SprawdzenieWartosci, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
