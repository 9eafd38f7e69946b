// The buffer file of known devices on arbitrary contents: the look-up ends with the
// device found, not found, or 60, and leaves the file closed and as it was; a device is
// found only in a line that, as the line files read it (zero bytes dropped), begins
// with "$", its identifier and a TAB; appending keeps every byte that was there (or all
// but a cut last line, which goes to ECRTBUF.TXT.uciete), mends a missing line end,
// adds exactly the device's line, and the next look-up of a file so written finds the
// device.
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

// Whether a line of the file, as the line files read it (lines ended by CR LF, zero
// bytes dropped, a lone CR or LF inside a line compared as the space that the look-up
// renders it as), begins with "$", the identifier and a TAB.
bool JestLiniaUrzadzenia(const std::string &plik, const std::string &identyfikator) {
  std::string czytany = "\n";
  for (size_t i = 0; i < plik.size(); ++i) {
    const char c = plik[i];
    if (c == '\0') continue;
    if (c == '\r' && i + 1 < plik.size() && plik[i + 1] == '\n') {
      czytany += '\n';
      ++i;
    } else {
      czytany += c == '\r' || c == '\n' ? ' ' : c;
    }
  }
  return czytany.find("\n$" + identyfikator + "\t") != std::string::npos;
}

// The last line of the file that the line reader returns.
std::string OstatniaLinia(const char *nazwa) {
  int plik = -1;
  std::string ostatnia;
  if (!OtwartoPlik(&plik, nazwa, TrybOdczyt)) return ostatnia;
  int32_t pozycja = 0, poprzednia = -1;
  char linia[256];
  while (pozycja != poprzednia) {
    poprzednia = pozycja;
    if (OdczytanoZPlikuLinie(plik, linia)) ostatnia = linia;
    if (!UstawieniePozycjiWPliku(plik, OdBiezacej, 0, &pozycja)) break;
  }
  ZamknieciePliku(&plik);
  return ostatnia;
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
  testcommon::WriteFile("ECRTBUF.TXT", bufor);
  std::error_code brak;
  fs::remove("ECRTBUF.TXT.uciete", brak);

  const bool znalezione = WyszukanieUrzadzeniaWBuforze();
  Wymagane(KodWyniku == Wynik::Sukces || KodWyniku == Wynik::NiepoprawneDaneBufora);
  Wymagane(!znalezione || KodWyniku == Wynik::Sukces);
  Wymagane(UchwytBufora == -1);
  Wymagane(testcommon::ReadFile("ECRTBUF.TXT") == bufor);
  if (znalezione) Wymagane(JestLiniaUrzadzenia(bufor, d.identyfikator));

  KodWyniku = Wynik::Sukces;
  Wymagane(DopisanieUrzadzeniaDoBufora());
  Wymagane(UchwytBufora == -1);
  const std::string linia = std::string("$") + d.identyfikator + "\t07\t" + d.typTekst + "\t" + d.rodzina + "\t" +
                            d.liczbaTekst + "\t" + d.generacjaTekst + "\t" + d.wersjaTekst + "\t" + d.opis + "\r\n";
  // The device's line comes last and reads back as a line of its own. Before it, either
  // every byte that was there stays, its last line ended as the line reader needs it
  // (nothing, CR LF, or the LF of a lone CR); or a last line without its line end that
  // is no whole device's line went to ECRTBUF.TXT.uciete, and the file keeps what came
  // before that line.
  const std::string po = testcommon::ReadFile("ECRTBUF.TXT");
  Wymagane(po.size() >= linia.size() && po.compare(po.size() - linia.size(), linia.size(), linia) == 0);
  const std::string przed = po.substr(0, po.size() - linia.size());
  if (fs::exists("ECRTBUF.TXT.uciete")) {
    Wymagane(przed.size() < bufor.size() && bufor.compare(0, przed.size(), przed) == 0);
    const std::string uciete = testcommon::ReadFile("ECRTBUF.TXT.uciete");
    Wymagane(uciete.compare(0, bufor.size() - przed.size(), bufor, przed.size()) == 0);
  } else {
    Wymagane(przed.size() >= bufor.size() && przed.compare(0, bufor.size(), bufor) == 0);
    const std::string konce = przed.substr(bufor.size());
    Wymagane(konce == "" || konce == "\r\n" || konce == "\n");
    const bool konczySieCrLf = bufor.size() >= 2 && bufor.compare(bufor.size() - 2, 2, "\r\n") == 0;
    Wymagane(bufor.empty() || konczySieCrLf || !konce.empty());
  }
  Wymagane(OstatniaLinia("ECRTBUF.TXT") == linia.substr(0, linia.size() - 2));

  // The line alone is found again, with its record count.
  testcommon::WriteFile("ECRTBUF.TXT", linia);
  d.liczbaRekordow = 0;
  Wymagane(WyszukanieUrzadzeniaWBuforze());
  Wymagane(d.liczbaRekordow == (LiczbaRekordowWOpisie ? 777u : LiczbaRekordowNieustalona));
  return 0;
}
