// The buffer file of known devices on arbitrary contents: the look-up ends with the
// device found, not found, or 60, and leaves the file closed and as it was; a device is
// found only in a line that, as the line files read it (zero bytes dropped), begins
// with "$", its identifier and a TAB; appending
// keeps every byte that was there, mends a missing line end, adds exactly the device's
// line, and the next look-up of a file so written finds the device.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tests/fuzz/katalog.h"
#include "driver/start.h"
#include "driver/urzadzenie.h"
#include "driver/wynik.h"
#include "support/plikiliniowe.h"

namespace {

namespace fs = std::filesystem;

using fuzz::Katalog;
using fuzz::Wymagane;
using fuzz::Odczyt;
using fuzz::Zapis;


// A text of the device record: fuzzed, without the bytes that end fields and lines.
void Tekst(FuzzedDataProvider &dane, char *tekst, size_t najwiecej, const char *domyslny) {
  std::string s = dane.ConsumeBool() ? domyslny : dane.ConsumeRandomLengthString(najwiecej);
  std::string czysty;
  for (char c : s)
    if (c != '\t' && c != '\r' && c != '\n' && c != '\0') czysty += c;
  if (czysty.empty()) czysty = domyslny;
  std::memset(tekst, 0, 256);
  std::memcpy(tekst, czysty.data(), czysty.size());
}

const char *const kBufor =
    ";urzadzenia\r\n$ABC12345678\txx\t28\tSikora\t5\tI\t01\tSikora 5 PLU I gen. ver. 01\r\n"
    "$ZUM04511873\t07\t22\tWilga\t777\tI\t03\tWilga 777 PLU I gen. ver. 03\r\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::KatalogRoboczy("bufor");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider dane(data, size);
  ZerowanieStanuSterownika();
  std::strcpy(Sciezki[SciezkaBufora], "ECRTBUF.TXT");
  LiczbaRekordowWOpisie = dane.ConsumeBool();
  TDaneUrzadzenia &d = DaneUrzadzenia;
  d.typ = dane.ConsumeIntegral<uint8_t>();
  std::snprintf(d.typTekst, sizeof d.typTekst, "%u", d.typ);
  Tekst(dane, d.identyfikator, 20, "ZUM04511873");
  Tekst(dane, d.rodzina, 20, "Wilga");
  Tekst(dane, d.generacjaTekst, 4, "I");
  std::snprintf(d.wersjaTekst, sizeof d.wersjaTekst, "%02u", dane.ConsumeIntegral<uint8_t>());
  std::strcpy(d.liczbaTekst, LiczbaRekordowWOpisie ? "777" : "?????");
  std::strcpy(d.numerTekst, "07");
  ZlozenieOpisuUrzadzenia(d.opis, d.typ, d.rodzina, d.liczbaTekst, d.generacjaTekst, d.wersjaTekst);

  std::string bufor = kBufor;
  if (dane.ConsumeBool()) {
    const size_t poz = dane.ConsumeIntegralInRange<size_t>(0, bufor.size());
    const size_t ile = dane.ConsumeIntegralInRange<size_t>(0, bufor.size() - poz);
    bufor.replace(poz, ile, dane.ConsumeRandomLengthString(400));
  } else {
    bufor = dane.ConsumeRemainingBytesAsString();
  }
  Zapis("ECRTBUF.TXT", bufor);

  const bool znalezione = WyszukanieUrzadzeniaWBuforze();
  Wymagane(KodWyniku == Wynik::Sukces || KodWyniku == Wynik::NiepoprawneDaneBufora);
  Wymagane(!znalezione || KodWyniku == Wynik::Sukces);
  Wymagane(UchwytBufora == -1);
  Wymagane(Odczyt("ECRTBUF.TXT") == bufor);
  if (znalezione) {
    // The line files drop zero bytes on reading, in this file as in every other: a line
    // "$ZU<zero bytes>M04511873<TAB>..." is the line of ZUM04511873.
    std::string czytany = "\n";
    for (char c : bufor)
      if (c != '\0') czytany += c;
    Wymagane(czytany.find(std::string("\n$") + d.identyfikator + "\t") != std::string::npos);
  }

  KodWyniku = Wynik::Sukces;
  Wymagane(DopisanieUrzadzeniaDoBufora());
  Wymagane(UchwytBufora == -1);
  const std::string linia = std::string("$") + d.identyfikator + "\t07\t" + d.typTekst + "\t" + d.rodzina + "\t" +
                            d.liczbaTekst + "\t" + d.generacjaTekst + "\t" + d.wersjaTekst + "\t" + d.opis + "\r\n";
  const bool brakKonca = !bufor.empty() && (bufor.size() < 2 || bufor.compare(bufor.size() - 2, 2, "\r\n") != 0);
  Wymagane(Odczyt("ECRTBUF.TXT") == bufor + (brakKonca ? "\r\n" : "") + linia);

  // The line alone is found again, with its record count.
  Zapis("ECRTBUF.TXT", linia);
  d.liczbaRekordow = 0;
  Wymagane(WyszukanieUrzadzeniaWBuforze());
  Wymagane(d.liczbaRekordow == (LiczbaRekordowWOpisie ? 777u : LiczbaRekordowNieustalona));
  return 0;
}
