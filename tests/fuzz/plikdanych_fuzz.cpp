// The card data file on arbitrary contents (a file the user may edit): the load ends
// accepted or with 6, 11 or 12, and what it accepted is a card that the editor can
// keep: a network text that the window shows as a number from 0 to 15 or reports as no
// number, records of thirteen digits, which saved and loaded again come back the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/plikdanych.h"
#include "editor/stan.h"
#include "tests/fuzz/katalog.h"

namespace {

using fuzz::Wymagane;

const char *const kPlik =
    "#\r\n#\r\n#\r\n$7\r\n$1\t0000000000001\r\n$2\t0000000000002\r\n$3\t0000000000003\r\n$4\t0000000000004\r\n"
    "$5\t0000000000005\r\n$6\t0000000000006\r\n$7\t0000000000007\r\n$8\t0000000000008\r\n$9\t0000000000009\r\n"
    "$10\t0000000000010\r\n$11\t0000000000011\r\n$12\t0000000000012\r\n$13\t0000000000013\r\n"
    "$14\t0000000000014\r\n$15\t0000000000015\r\n$16\t0000000000016\r\n";

// The network text as the window converts it: a whole number (blanks, a sign, digits
// to the end) must be one from 0 to 15; any other text the window reports as no number.
bool NumerSieci(const char *tekst) {
  const char *p = tekst;
  while (*p == ' ') ++p;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return true;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p != '\0') return true;
  const long n = std::strtol(tekst, nullptr, 10);
  return n >= 0 && n <= 15;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::KatalogRoboczy("plikdanych");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider dane(data, size);
  std::string plik = kPlik;
  if (dane.ConsumeBool()) {
    const size_t poz = dane.ConsumeIntegralInRange<size_t>(0, plik.size());
    const size_t ile = dane.ConsumeIntegralInRange<size_t>(0, plik.size() - poz);
    plik.replace(poz, ile, dane.ConsumeRandomLengthString(200));
  } else {
    plik = dane.ConsumeRemainingBytesAsString();
  }
  testcommon::WriteFile(NazwaPlikuDanych, plik);
  std::strcpy(NrSieciTekst, "0");
  for (auto &r : Rekordy) std::strcpy(r, "1111111111111");

  if (!WczytanieDanychZPliku(NazwaPlikuDanych)) {
    Wymagane(KodBledu == 11 || KodBledu == 12);
    return 0;
  }
  Wymagane(KodBledu == 0);
  Wymagane(NumerSieci(NrSieciTekst));
  for (const auto &r : Rekordy) {
    Wymagane(std::strlen(r) == DlugoscRekordu);
    for (const char *c = r; *c; ++c) Wymagane(*c >= '0' && *c <= '9');
  }
  char nr[3];
  char rekordy[LiczbaRekordow][DlugoscRekordu + 1];
  std::memcpy(nr, NrSieciTekst, sizeof nr);
  std::memcpy(rekordy, Rekordy, sizeof rekordy);
  Wymagane(ZapisanieDanychDoPliku("kopia.txt"));
  std::strcpy(NrSieciTekst, "0");
  for (auto &r : Rekordy) std::strcpy(r, "1111111111111");
  Wymagane(WczytanieDanychZPliku("kopia.txt"));
  Wymagane(std::memcmp(nr, NrSieciTekst, sizeof nr) == 0 && std::memcmp(rekordy, Rekordy, sizeof rekordy) == 0);
  return 0;
}
