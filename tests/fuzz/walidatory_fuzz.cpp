// Every validator and the decimal conversion on one arbitrary text. Outputs live in
// heap blocks of exactly their width, so a write past one is an AddressSanitizer
// report; the validators must also agree with each other and with the conversion.
#include <morvidt.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/liczby.h"

namespace {

void Wymagane(bool warunek) {
  if (!warunek) __builtin_trap();
}

uint64_t Wartosc(const uint8_t *bajty, int n) {
  uint64_t x = 0;
  for (int i = n - 1; i >= 0; --i) x = x << 8 | bajty[i];
  return x;
}

// The digits of a text with every space left out and without leading zeros.
std::string SameCyfry(const char *tekst) {
  std::string cyfry;
  for (const char *c = tekst; *c != '\0'; ++c) {
    if (*c != ' ' && !(cyfry.empty() && *c == '0')) cyfry += *c;
  }
  return cyfry.empty() ? "0" : cyfry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string tekst(reinterpret_cast<const char *>(data), size);
  const char *t = tekst.c_str();  // up to the first zero byte, as a caller would see it
  const bool wLimicie = std::strlen(t) <= 255;

  auto dec = std::make_unique<uint8_t[]>(6), hex = std::make_unique<uint8_t[]>(6),
       znaki = std::make_unique<uint8_t[]>(6), dowolna = std::make_unique<uint8_t[]>(6);
  const bool jestDec = PoprawnaLiczbaSzesciobajtowaDec(t, dec.get());
  const bool jestHex = PoprawnaLiczbaSzesciobajtowaHex(t, hex.get());
  const bool jestZnaki = PoprawnaLiczbaSzesciobajtowaWCudzyslowie(t, znaki.get());
  const bool jest = PoprawnaLiczbaSzesciobajtowa(t, dowolna.get());
  Wymagane(jest == (jestDec || jestHex || jestZnaki));
  const uint8_t *pierwsza = jestDec ? dec.get() : jestHex ? hex.get() : znaki.get();
  Wymagane(Wartosc(dowolna.get(), 6) == (jest ? Wartosc(pierwsza, 6) : 0));

  auto dlugi = std::make_unique<uint32_t>(0xAAAAAAAA);
  const bool jestLong = PoprawnaLiczbaTypuLong(t, dlugi.get());
  Wymagane(jestLong == (jest && dowolna[4] == 0 && dowolna[5] == 0));
  Wymagane(*dlugi == (jestLong ? Wartosc(dowolna.get(), 4) : 0));

  auto slowo = std::make_unique<uint32_t>(0xAAAAAAAA);
  Wymagane(PoprawnaLiczbaTypuWord(t, slowo.get()) == (jestLong && *dlugi <= 65535));
  Wymagane(*slowo == (jestLong && *dlugi <= 65535 ? *dlugi : 0xAAAAAAAA));
  auto bajt = std::make_unique<uint8_t>(0xAA);
  const bool jestBajt = PoprawnaLiczbaTypuByte(t, bajt.get());
  Wymagane(jestBajt == (jestLong && *dlugi <= 255));
  Wymagane(*bajt == (jestBajt ? *dlugi : 0xAA));
  auto logiczna = std::make_unique<uint8_t>(0xAA);
  Wymagane(PoprawnaLiczbaTypuBoolean(t, logiczna.get()) == (jestLong && *dlugi <= 1));
  auto zakres = std::make_unique<uint32_t>();
  Wymagane(PoprawnaLiczbaZPodanegoZakresu(t, 10, 1000, zakres.get()) == (jestLong && *dlugi >= 10 && *dlugi <= 1000));
  Wymagane(*zakres == *dlugi);

  auto hexBajt = std::make_unique<uint8_t>(0xAA);
  if (PoprawnaLiczbaHEXTypuByte(t, hexBajt.get())) {
    // Bare hexadecimal digits, trailing spaces at most.
    const size_t cyfry = std::strspn(t, "0123456789abcdefABCDEF");
    Wymagane(cyfry > 0 && t[cyfry + std::strspn(t + cyfry, " ")] == '\0');
    Wymagane(*hexBajt == std::strtoul(std::string(t, cyfry).c_str(), nullptr, 16));
  } else {
    Wymagane(*hexBajt == 0xAA);
  }

  auto parzystosc = std::make_unique<uint8_t>(0xAA);
  if (PoprawnyNapisOpisujacyParzystosc(t, parzystosc.get())) {
    Wymagane(*parzystosc <= 2 && std::strlen(t) <= 4);
  } else {
    Wymagane(*parzystosc == 0xAA);
  }

  auto ulamek = std::make_unique<uint32_t>(1);
  auto miejsca = std::make_unique<uint8_t>(1);
  if (PoprawnaLiczbaZmiennoprzecinkowa(t, ulamek.get(), miejsca.get())) {
    Wymagane(*miejsca == 0 || *ulamek % 10 != 0);
  } else {
    Wymagane(*ulamek == 0 && *miejsca == 0);
  }

  // The eight-byte check is the conversion's status; a converted value reads back as
  // the text's digits.
  const bool jestOsmio = PoprawnaLiczbaOsmiobajtowa(t);
  const uint8_t *osiem = TekstNaLiczbeOsmiobajtowa(t);
  Wymagane(jestOsmio == (wLimicie && StatusKonwersji == KonwersjaPoprawna));
  if (StatusKonwersji == KonwersjaPoprawna) {
    Wymagane(SameCyfry(t) == LiczbaOsmiobajtowaNaTekst(osiem));
    if (jestDec) Wymagane(Wartosc(dec.get(), 6) == Wartosc(osiem, 8));
  } else {
    Wymagane(Wartosc(osiem, 8) == 0 && !jestDec);
  }

  uint8_t cyfra;
  for (const char *p = t; *p != '\0'; ++p) {
    Wymagane(ZnakJestCyfra(*p, &cyfra) == (*p >= '0' && *p <= '9'));
    Wymagane(cyfra <= 9);
  }
  return 0;
}
