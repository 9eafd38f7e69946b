// The decimal conversions of eight-byte numbers and the six-byte validators, on the
// longest texts they take.
#include <benchmark/benchmark.h>
#include <morvidt.h>

#include <cstdint>

#include "support/liczby.h"

namespace {

// The text is 2^64 - 1, the largest number eight bytes hold. DoNotOptimize keeps the unused result
// from being optimised away.
void TekstNaLiczbe20Cyfr(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(TekstNaLiczbeOsmiobajtowa("18446744073709551615"));
}
BENCHMARK(TekstNaLiczbe20Cyfr);

void LiczbaNaTekst20Cyfr(benchmark::State &state) {
  // All bytes are equal, so this is 2^64 - 1 in either byte order and gives all 20 digits.
  const uint8_t najwieksza[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (auto _ : state) benchmark::DoNotOptimize(LiczbaOsmiobajtowaNaTekst(najwieksza));
}
BENCHMARK(LiczbaNaTekst20Cyfr);

void LiczbaSzesciobajtowa(benchmark::State &state, const char *tekst) {
  uint8_t wartosc[6];
  for (auto _ : state) benchmark::DoNotOptimize(PoprawnaLiczbaSzesciobajtowa(tekst, wartosc));
}
// 2^48 - 1, the six-byte maximum; the hexadecimal case below is the same number.
BENCHMARK_CAPTURE(LiczbaSzesciobajtowa, dziesietna, "281474976710655");
BENCHMARK_CAPTURE(LiczbaSzesciobajtowa, szesnastkowa, "$FFFFFFFFFFFF");
BENCHMARK_CAPTURE(LiczbaSzesciobajtowa, znaki, "'ABCDEF'");

}  // namespace
