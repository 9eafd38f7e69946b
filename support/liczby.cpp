#include "support/liczby.h"

#include <cstring>

uint32_t StatusKonwersji = KonwersjaPoprawna;

namespace {

// The text-to-number conversion's three areas: the result, and the two zero values
// handed out on a bad character and on an overflow.
uint8_t wynik[8];
uint8_t zeraBlednyZnak[8];
uint8_t zeraPrzepelnienie[8];

// The number-to-text conversion's area: twenty digits and the terminator.
char tekstLiczby[21];

uint64_t OdczytanieBajtow(const uint8_t *bajty, int n) {
  uint64_t x = 0;
  for (int i = n - 1; i >= 0; --i) x = (x << 8) | bajty[i];
  return x;
}

void ZapisanieBajtow(uint64_t x, uint8_t *bajty, int n) {
  for (int i = 0; i < n; ++i, x >>= 8) bajty[i] = static_cast<uint8_t>(x);
}

const uint8_t *Blad(uint32_t status, uint8_t *zera) {
  std::memset(zera, 0, 8);
  StatusKonwersji = status;
  return zera;
}

}  // namespace

const uint8_t *TekstNaLiczbeOsmiobajtowa(const char *text) {
  std::memset(wynik, 0, sizeof wynik);
  StatusKonwersji = KonwersjaPoprawna;
  uint64_t x = 0;
  // Left to right, so whichever comes first, a bad character or the overflow, decides
  // the status.
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p == ' ') continue;
    if (*p < '0' || *p > '9') return Blad(KonwersjaBlednyZnak, zeraBlednyZnak);
    uint64_t razy10;
    if (__builtin_mul_overflow(x, 10u, &razy10) ||
        __builtin_add_overflow(razy10, static_cast<uint64_t>(*p - '0'), &x)) {
      return Blad(KonwersjaPrzepelnienie, zeraPrzepelnienie);
    }
  }
  ZapisanieBajtow(x, wynik, 8);
  return wynik;
}

const char *LiczbaOsmiobajtowaNaTekst(const uint8_t *liczba) {
  std::memset(tekstLiczby, '0', 20);
  tekstLiczby[20] = '\0';
  uint64_t x = OdczytanieBajtow(liczba, 8);
  int i = 20;
  while (x != 0) {
    tekstLiczby[--i] = static_cast<char>('0' + x % 10);
    x /= 10;
  }
  // Zero has no written digit: it shows as the last "0" of the filled area.
  return i == 20 ? &tekstLiczby[19] : &tekstLiczby[i];
}

char *LiczbaOsmiobajtowaDoTekstu(const uint8_t *liczba, char *text) {
  std::strcpy(text, LiczbaOsmiobajtowaNaTekst(liczba));
  return text;
}

char *LiczbaSzesciobajtowaDoTekstu(const uint8_t *liczba6, char *text) {
  uint8_t liczba[8] = {};
  std::memcpy(liczba, liczba6, 6);
  return LiczbaOsmiobajtowaDoTekstu(liczba, text);
}

void ZerowanieLiczbyOsmiobajtowej(uint8_t *liczba) { std::memset(liczba, 0, 8); }

void ZerowanieLiczbySzesciobajtowej(uint8_t *liczba6) { std::memset(liczba6, 0, 6); }
