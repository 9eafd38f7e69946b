// The line files on arbitrary bytes and an arbitrary line end, against a model that
// reads one byte at a time, as the layer promises its callers it behaves: a script of
// raw reads, marked reads, end-of-file questions and seeks must give the model's
// results, lines, line-end flag and position, every line read fits its buffer with the
// rest of the buffer cleared, and a written data line lands after the old end whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/plikiliniowe.h"
#include "tests/fuzz/katalog.h"

namespace {

using fuzz::Wymagane;

// The reader of the layer, one byte at a time over a string.
struct Model {
  std::string plik, koniec;
  size_t poz = 0;
  bool zakonczona = true;
  bool niepewny = false;  // the last line's end has no rule (more than 255 characters with a CR)

  bool Linia(std::string &linia) {
    linia.clear();
    std::string czeka;
    size_t k = 0;
    niepewny = false;
    bool zakonczenie = false;
    while (poz < plik.size()) {
      zakonczona = false;
      const char b = plik[poz++];
      if (b != '\0') czeka += b;
      if (b == koniec[k]) {
        if (czeka == koniec) {
          zakonczona = zakonczenie = true;
          czeka.clear();
          break;
        }
        ++k;
        continue;
      }
      linia += czeka;
      czeka.clear();
      k = 0;
      if (linia.size() > 255) {
        linia.clear();
        return false;
      }
    }
    linia += czeka;
    if (linia.size() > 255) niepewny = true;
    return zakonczenie || !linia.empty();
  }

  bool Oznaczona(char znak, std::string &linia, uint8_t &zla) {
    zla = 0;
    for (;;) {
      if (!Linia(linia)) return false;
      if (niepewny) return false;
      if (linia.empty() || linia[0] == ';') continue;
      if (linia[0] == znak) {
        linia.erase(0, 1);
        return true;
      }
      linia.clear();
      zla = 1;
      return false;
    }
  }
};

// The buffer holds the line and zeros after it, to its end.
std::string Bufor(const char (&bufor)[256]) {
  const size_t n = strnlen(bufor, sizeof bufor);
  Wymagane(n <= 255);
  for (size_t i = n; i < sizeof bufor; ++i) Wymagane(bufor[i] == '\0');
  return std::string(bufor, n);
}

int32_t Pozycja(int h) {
  int32_t p = -1;
  UstawieniePozycjiWPliku(h, OdBiezacej, 0, &p);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::KatalogRoboczy("plikiliniowe");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider dane(data, size);
  Model m;
  m.koniec = dane.ConsumeBool() ? std::string("\r\n") : dane.ConsumeRandomLengthString(4);
  m.koniec = m.koniec.substr(0, strnlen(m.koniec.c_str(), m.koniec.size()));
  if (m.koniec.empty()) m.koniec = "\r\n";
  std::strcpy(KoniecLinii, m.koniec.c_str());
  const size_t skrypt = dane.ConsumeIntegralInRange<size_t>(0, 40);
  std::string skryptBajty = dane.ConsumeBytesAsString(skrypt);
  m.plik = dane.ConsumeRemainingBytesAsString();
  testcommon::WriteFile("plik.txt", m.plik);

  int h = -1;
  Wymagane(OtwartoPlik(&h, "plik.txt", TrybOdczyt));
  LiniaZakonczona = true;
  for (size_t i = 0; i < skryptBajty.size(); ++i) {
    const uint8_t krok = static_cast<uint8_t>(skryptBajty[i]);
    char bufor[256];
    std::memset(bufor, 0x55, sizeof bufor);
    switch (krok & 3) {
      case 0: {
        std::string oczekiwana;
        const bool wynik = m.Linia(oczekiwana);
        const bool jest = OdczytanoZPlikuLinie(h, bufor);
        const std::string linia = Bufor(bufor);
        if (m.niepewny) goto koniec;
        Wymagane(jest == wynik && linia == oczekiwana);
        break;
      }
      case 1: {
        const char znak = krok & 4 ? ZnakDanych : ZnakNaglowka;
        std::string oczekiwana;
        uint8_t zlaM = 0, zla = 7;
        const bool wynik = m.Oznaczona(znak, oczekiwana, zlaM);
        const bool jest = znak == ZnakDanych ? OdczytanoZPlikuLinieDanych(h, bufor, &zla)
                                             : OdczytanoZPlikuLinieNaglowka(h, bufor, &zla);
        const std::string linia = Bufor(bufor);
        if (m.niepewny) goto koniec;
        Wymagane(jest == wynik && linia == oczekiwana && zla == zlaM);
        break;
      }
      case 2:
        Wymagane(Moje_feof(h) == (m.poz == m.plik.size()));
        break;
      default: {
        const int32_t cel = static_cast<int32_t>((krok >> 2) * m.plik.size() / 63);
        int32_t p = -1;
        Wymagane(UstawieniePozycjiWPliku(h, OdPoczatku, cel, &p) && p == cel);
        m.poz = static_cast<size_t>(cel);
        break;
      }
    }
    Wymagane(LiniaZakonczona == m.zakonczona);
    Wymagane(Pozycja(h) == static_cast<int32_t>(m.poz));
  }
koniec:
  ZamknieciePliku(&h);
  Wymagane(h == -1);

  // A data line appended whole after the old end, or refused when too long.
  std::string tekst = skryptBajty;
  tekst = tekst.substr(0, strnlen(tekst.c_str(), tekst.size()));
  if (!tekst.empty() && tekst.size() % 7 == 0) tekst.append(250, 'x');
  Wymagane(OtwartoPlik(&h, "plik.txt", TrybDopisanie));
  const bool zapisana = ZapisanoDoPlikuLinieDanych(h, tekst.c_str());
  ZamknieciePliku(&h);
  Wymagane(zapisana == (tekst.size() + 1 <= 255));
  Wymagane(testcommon::ReadFile("plik.txt") == m.plik + (zapisana ? "$" + tekst + m.koniec : ""));
  std::strcpy(KoniecLinii, "\r\n");
  return 0;
}
