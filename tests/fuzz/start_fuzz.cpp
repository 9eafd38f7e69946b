// A driver's start-up and exit report on arbitrary settings, configuration, input and
// comment files. Every start must end with one of its results, leave every file closed
// after the report, and leave a report of exactly the three header lines. The files go
// to a directory of the target's own; the bytes "/" and "\" never reach a file, so
// every name the settings give stays in that directory.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tests/fuzz/katalog.h"
#include "driver/raport.h"
#include "driver/start.h"
#include "driver/wynik.h"
#include "support/plikiliniowe.h"

namespace {

namespace fs = std::filesystem;

using fuzz::Katalog;
using fuzz::Wymagane;

std::string Bajty(FuzzedDataProvider &dane, size_t najwiecej) {
  std::string s = dane.ConsumeRandomLengthString(najwiecej);
  for (char &c : s)
    if (c == '/' || c == '\\') c = '_';
  return s;
}

// A file as the fuzzer has it: the sound default, the default with a few of its bytes
// replaced by fuzzed ones, or fuzzed bytes alone. Most starts thus get deep into the
// sequence before they meet the fault.
std::string Plik(FuzzedDataProvider &dane, const std::string &domyslny) {
  switch (dane.ConsumeIntegralInRange(0, 2)) {
    case 0: return domyslny;
    case 1: {
      std::string s = domyslny;
      size_t poz = dane.ConsumeIntegralInRange<size_t>(0, s.size());
      size_t ile = dane.ConsumeIntegralInRange<size_t>(0, s.size() - poz);
      return s.replace(poz, ile, Bajty(dane, 300));
    }
    default: return Bajty(dane, 600);
  }
}

const std::string kUstawienia =
    "$13:10\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n$MODKONF.TXT\r\n$ECRTBUF.TXT\r\n$49152:7\r\n$0\r\n$0\r\n"
    "$1\r\n$0\r\n$5\r\n$0x10\r\n$1\r\n";
const std::string kKonfig =
    "; kasy sklepu\r\n$2\tCOM2:9600:MUX0:1\t0\r\n$1\tCOM1:9600:MUX2:3\t7\tKASA-01\tT:ABCDEFGH:1:2:3\r\n";
const std::string kWejscie = "#1\r\n#druga\r\n#trzecia\r\n$dane\r\n";
const std::string kKomentarze = "1\tbrak nazwy\r\n;\r\n\r\n4\tx\r\n5\ty\r\n6\tz\r\n";


bool WynikStartu(uint8_t kod) {
  switch (kod) {
    case 2: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 13: case 14: case 16:
    case 19: case 54: case 62: return true;
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::KatalogRoboczy("start");
  // No start may reach a serial port of this machine.
  for (int n = 1; n <= 255; ++n) setenv(("MORVIDT_COM" + std::to_string(n)).c_str(), "/nonexistent/port", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (const auto &e : fs::directory_iterator(Katalog())) fs::remove_all(e.path());
  FuzzedDataProvider dane(data, size);
  const uint8_t profil = dane.ConsumeIntegral<uint8_t>();
  const bool ustawienia = profil & 1, wyjscie = profil & 2;
  // The five paths stay as they are: the fuzzed bytes make no name outside this directory.
  testcommon::WriteFile("ser.txt", Plik(dane, kUstawienia));
  testcommon::WriteFile("KONFIG.TXT", Plik(dane, kKonfig));
  testcommon::WriteFile("KOMENT.TXT", Plik(dane, kKomentarze));
  testcommon::WriteFile("we.txt", Plik(dane, kWejscie));

  ZerowanieStanuSterownika();
  std::strcpy(Sloty[0], "drv");
  std::strcpy(Sloty[1], "we.txt");
  if (wyjscie) std::strcpy(Sloty[2], "wy.txt");
  if (ustawienia) std::strcpy(Sloty[wyjscie ? 3 : 2], "ser.txt");
  UzywaPlikuWyjscia = wyjscie;
  NadpisywanieWyjscia = profil & 4;
  UstalenieNazwPlikow();
  StartSterownika();
  const uint8_t kod = KodWyniku;
  Wymagane(WynikStartu(kod));
  RaportKoncowy();
  Wymagane(KodWyniku == kod);
  for (int h : {UchwytWejscia, UchwytPlikuWyjscia, UchwytKonfiguracji, UchwytRaportu, UchwytBufora, UchwytUstawien})
    Wymagane(h == -1);

  if (kod == Wynik::BladOtwarciaRap) return 0;
  std::string oczekiwany;
  for (const char *tekst : TekstyNaglowka) {
    Wymagane(std::strlen(tekst) <= NajdluzszyTekstNaglowka);
    oczekiwany += std::string("#") + tekst + KoniecLinii;
  }
  Wymagane(std::strtoul(TekstyNaglowka[1], nullptr, 10) == kod);
  Wymagane(testcommon::ReadFile(Sciezki[SciezkaRaportu]) == oczekiwany ||
           testcommon::ReadFile("RAPORT.TXT") == oczekiwany);
  return 0;
}
