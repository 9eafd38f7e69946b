// The exit report and the archive of a run.
#include "driver/raport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/nazwy.h"
#include "driver/postep.h"
#include "driver/start.h"
#include "driver/wynik.h"
#include "morvidt.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

const char *const KatalogArchiwum = "$$$";

namespace {

const char *const TekstSukcesu = "program zakonczony bezblednie";
const char *const RaportDomyslny = "RAPORT.TXT";

// The second TAB field of line `kod` of the comment file (every line counts, comments
// and empty ones too), or an empty text.
void TekstKomunikatu(uint8_t kod, char *tekst) {
  ZerowanieNapisu(tekst);
  int plik = -1;
  if (OtwartoPlik(&plik, TNazwaDoOtwarcia(Sciezki[SciezkaKomentarzy]), TrybOdczyt)) {
    char linia[RozmiarNapisu];
    bool jest = false;
    for (unsigned n = 1; n <= kod; ++n)
      if (!(jest = OdczytanoZPlikuLinie(plik, linia))) break;
    if (jest) NapisZawieraDana(linia, 2, tekst);
  }
  ZamknieciePliku(&plik);
  // A comment file saved with other line ends reads as one long line: what would break
  // the report's result line in two stays out of it.
  tekst[std::strcspn(tekst, "\r\n")] = '\0';
}

// "6\t; tekst (nazwa pliku)", cut so that it is written whole as a "#" line.
void LiniaWyniku(const char *komunikat, const char *plikDotyczacy) {
  char *linia = TekstyNaglowka[1];
  ZerowanieNapisu(linia);
  std::snprintf(linia, RozmiarNapisu, "%u", KodWyniku);
  bool nazwa = plikDotyczacy && plikDotyczacy[0];
  if (!komunikat[0] && !nazwa) return;
  DopisanieDoNaglowka(linia, "\t;");
  if (komunikat[0]) {
    DopisanieDoNaglowka(linia, " ");
    DopisanieDoNaglowka(linia, komunikat);
  }
  if (NazywaniePlikuWRaporcie && nazwa) {
    char bezPodzialu[RozmiarNapisu] = {};
    std::memcpy(bezPodzialu, plikDotyczacy, strnlen(plikDotyczacy, NajdluzszyNapis));
    ZamianaZnakowPodzialu(bezPodzialu);
    DopisanieDoNaglowka(linia, " (");
    DopisanieDoNaglowka(linia, bezPodzialu);
    DopisanieDoNaglowka(linia, ")");
  }
}

// After a failed write: the report that this run wrote is deleted, so that a reader of
// the report finds either the whole result or none. Deleted is only the regular file
// that the handle has open, and only when the name still names that file itself, not
// through a link: whatever else is at the path (a device, a link the user placed,
// another file put there meanwhile) stays. A regular file reached through a link is
// emptied instead, the link kept.
void UsuniecieNiepelnegoRaportu(const char *nazwa) {
  struct stat otwarty, podNazwa;
  if (fstat(UchwytRaportu, &otwarty) != 0 || !S_ISREG(otwarty.st_mode)) return;
  if (lstat(nazwa, &podNazwa) == 0 && S_ISREG(podNazwa.st_mode) && podNazwa.st_dev == otwarty.st_dev &&
      podNazwa.st_ino == otwarty.st_ino) {
    UsunietoPlik(nazwa);
    return;
  }
  (void)!ftruncate(UchwytRaportu, 0);
}

// Writes the header texts into the report; a report not written whole is removed.
void ZapisanieRaportu() {
  char nazwa[RozmiarNapisu];
  ZamianaNaNazweDoOtwarcia(Sciezki[SciezkaRaportu], nazwa);
  bool zapisany;
  if (UchwytRaportu >= 0) {
    zapisany = ZapisanoDoPlikuNaglowek(UchwytRaportu);
    if (!zapisany && KodWyniku == Wynik::Sukces) KodWyniku = Wynik::BladZapisuRap;
  } else {
    if (KodWyniku == Wynik::BladOtwarciaRap) return;
    if (!OtwartoPlik(&UchwytRaportu, nazwa, TrybNowy)) {
      ZamianaNaNazweDoOtwarcia(RaportDomyslny, nazwa);
      if (!OtwartoPlik(&UchwytRaportu, nazwa, TrybNowy)) return;
    }
    zapisany = ZapisanoDoPlikuNaglowek(UchwytRaportu);
  }
  if (!zapisany) UsuniecieNiepelnegoRaportu(nazwa);
  ZamknieciePliku(&UchwytRaportu);
}

// Appends the banner and every line of `zrodlo` to `cel`; silently nothing when either
// cannot be opened.
void Archiwizacja(const char *zrodlo, const char *cel, const char *baner) {
  if (!zrodlo || !zrodlo[0]) return;
  int we = -1, wy = -1;
  if (OtwartoPlik(&we, TNazwaDoOtwarcia(zrodlo), TrybOdczyt) &&
      OtwartoPlik(&wy, TNazwaDoOtwarcia(cel), TrybDopisanie) && ZapisanoDoPlikuLinie(wy, baner)) {
    char linia[RozmiarNapisu];
    while (OdczytanoZPlikuLinie(we, linia) && ZapisanoDoPlikuLinie(wy, linia)) {
    }
  }
  ZamknieciePliku(&wy);
  ZamknieciePliku(&we);
}

// The archive directory is used when it is one this process may enter. The current
// directory itself never changes, so the run's relative names keep their meaning.
bool JestArchiwum() {
  struct stat st;
  return stat(KatalogArchiwum, &st) == 0 && S_ISDIR(st.st_mode) && access(KatalogArchiwum, X_OK) == 0;
}

void Archiwum() {
  if (!JestArchiwum()) return;
  char data[16], czas[8];
  DataICzas(data, czas);
  char baner[RozmiarNapisu] = {};
  DopisanieTrzechNapisow(baner, ";*** ", data, " ");
  DopisanieTrzechNapisow(baner, czas, " ", Sloty[0]);
  DopisanieTrzechNapisow(baner, " *** ", "", "");

  // The input file's name without drive, directory and extension.
  char baza[RozmiarNapisu] = {}, naped[RozmiarNapisu], katalog[RozmiarNapisu], rozszerzenie[RozmiarNapisu];
  if (Sloty[1][0]) {
    char sciezka[RozmiarNapisu];
    std::memcpy(sciezka, Sloty[1], RozmiarNapisu);
    RozbicieSciezki(sciezka, naped, katalog, baza, rozszerzenie);
  } else {
    std::strcpy(baza, KatalogArchiwum);
  }

  const int slotUstawien = NumerSlotuUstawien();
  const struct {
    const char *zrodlo, *rozszerzenie;
  } wpisy[] = {
      {Sloty[1], "IN"},
      {UzywaPlikuWyjscia ? Sloty[2] : nullptr, "OUT"},
      {Sciezki[SciezkaRaportu][0] ? Sciezki[SciezkaRaportu] : RaportDomyslny, "RAP"},
      {Sciezki[SciezkaKonfiguracji], "KON"},
      {Sloty[slotUstawien], "SER"},
  };
  for (const auto &wpis : wpisy) {
    char cel[RozmiarNapisu * 2];
    int n = std::snprintf(cel, sizeof cel, "%s/%s.%s", KatalogArchiwum, baza, wpis.rozszerzenie);
    if (n > 0 && n <= NajdluzszyNapis) Archiwizacja(wpis.zrodlo, cel, baner);
  }
}

}  // namespace

const char *PlikDotyczacyWyniku(uint8_t kod) {
  switch (kod) {
    case Wynik::ZastrzezonaNazwaWe:
    case Wynik::JednakoweNazwyWeWy:
    case Wynik::BladOtwarciaWe:
    case Wynik::NiekompletneDaneWe:
    case Wynik::NiepoprawnyFormatWe:
    case Wynik::NiepoprawneDaneWe: return Sloty[1];
    case Wynik::ZastrzezonaNazwaWy:
    case Wynik::BladOtwarciaWy:
    case Wynik::BladZapisuWy: return Sloty[2];
    case Wynik::BladOtwarciaKonf:
    case Wynik::NiekompletneDaneKonf:
    case Wynik::BrakSkojarzeniaKonf:
    case Wynik::NiepoprawneDaneKonf:
    case Wynik::NiepoprawnyFormatKonf: return Sciezki[SciezkaKonfiguracji];
    case Wynik::BladOtwarciaRap:
    case Wynik::BladZapisuRap: return Sciezki[SciezkaRaportu];
    case Wynik::BladModkonf:
    case Wynik::BladModkonf2: return Sciezki[SciezkaModkonf];
    case Wynik::BladOtwarciaBufora:
    case Wynik::NiepoprawneDaneBufora:
    case Wynik::BladZapisuBufora: return Sciezki[SciezkaBufora];
    default: return nullptr;
  }
}

void RaportKoncowy() {
  // The dump's progress line goes before anything the run's end has to say.
  PostepKoniec();
  for (int *uchwyt : {&UchwytWejscia, &UchwytPlikuWyjscia, &UchwytKonfiguracji, &UchwytBufora, &UchwytUstawien})
    ZamknieciePliku(uchwyt);

  char komunikat[RozmiarNapisu] = {};
  if (KodWyniku == Wynik::Sukces)
    std::strcpy(komunikat, TekstSukcesu);
  else
    TekstKomunikatu(KodWyniku, komunikat);
  LiniaWyniku(komunikat, PlikDotyczacyWyniku(KodWyniku));
  ZapisanieRaportu();
  Archiwum();
  ZwolnieniePortu();
}
