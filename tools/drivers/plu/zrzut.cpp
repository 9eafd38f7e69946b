/*
 * Gathers and checks the number ranges in full before the first record is read, so a bad line ends
 * the run with no article dumped. The sizes are then added up for the progress count, one record
 * layout is picked for the whole run, and each range is walked by a reader that moves the number
 * on itself. Errors travel in the shared KodWyniku, not in the return value.
 */
#include "tools/drivers/plu/zrzut.h"

#include <cstdint>
#include <vector>

#include "driver/postep.h"
#include "driver/rekordy.h"
#include "driver/start.h"
#include "driver/urzadzenie.h"
#include "driver/wynik.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

namespace {

struct TZakres {
  uint32_t najnizszy, najwyzszy;
};

constexpr uint32_t NajwyzszyNumer = 65535;

// The data lines of the input file after its three header lines: "lowest TAB highest".
// All are checked before the register is asked anything.
bool OdczytanieZakresow(std::vector<TZakres> &zakresy) {
  char linia[256];
  for (;;) {
    uint8_t innaLinia = 0;
    if (!OdczytanoZPlikuLinieDanych(UchwytWejscia, linia, &innaLinia)) {
      // A failed read is the normal end of the list only at end of file with innaLinia still 0;
      // otherwise it is a format error.
      if (innaLinia || !Moje_feof(UchwytWejscia)) {
        KodWyniku = Wynik::NiepoprawnyFormatWe;
        return false;
      }
      break;
    }
    char pole[256];
    TZakres z{};
    if (!NapisZawieraDana(linia, 1, pole) || !PoprawnaLiczbaZPodanegoZakresu(pole, 1, NajwyzszyNumer, &z.najnizszy) ||
        !NapisZawieraDana(linia, 2, pole) || !PoprawnaLiczbaZPodanegoZakresu(pole, 1, NajwyzszyNumer, &z.najwyzszy) ||
        NapisZawieraDana(linia, 3, pole) || z.najnizszy > z.najwyzszy) {
      KodWyniku = Wynik::NiepoprawneDaneWe;
      return false;
    }
    zakresy.push_back(z);
  }
  if (zakresy.empty() && DaneUrzadzenia.liczbaRekordow > 0)
    zakresy.push_back({1, DaneUrzadzenia.liczbaRekordow});
  return true;
}

}  // namespace

bool ZrzutArtykulow() {
  std::vector<TZakres> zakresy;
  if (!OdczytanieZakresow(zakresy)) return true;
  uint64_t liczba = 0;
  // Bounds are inclusive: 5 to 9 counts 5. Overlapping ranges are counted, and read, once for
  // each.
  for (const TZakres &z : zakresy) liczba += z.najwyzszy - z.najnizszy + 1ull;
  PostepLiczbaArtykulow(liczba);
  const uint8_t typ = DaneUrzadzenia.typ;
  const bool ukladB = TypWGrupie(typ, GrupaG5) || TypWGrupie(typ, GrupaG6);
  for (const TZakres &z : zakresy) {
    uint32_t numer = z.najnizszy;
    while (numer <= z.najwyzszy) {
      // The reader changes numer, so n keeps the number asked for, for the error record and the
      // forward check.
      const uint32_t n = numer;
      const bool dobrze = ukladB ? OdczytanieRekorduB(numer, z.najnizszy, z.najwyzszy)
                                 : OdczytanieRekorduA(numer, z.najnizszy, z.najwyzszy);
      if (RekordZakonczylPrace) return false;
      uint8_t blad = 0;
      if (!dobrze && !ZapisanieBleduRekordu(n, blad)) return true;
      // Registers that name the next record end their table with a number that does
      // not go forward.
      if (numer <= n) break;
    }
  }
  return true;
}
