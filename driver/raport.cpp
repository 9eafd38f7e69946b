// The exit report and the archive of a run.
#include "driver/raport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/laczekasy.h"
#include "driver/nazwy.h"
#include "driver/postep.h"
#include "driver/powod.h"
#include "driver/stanprzebiegu.h"
#include "driver/wynik.h"
#include "morvidt.h"
#include "support/dopisywanie.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

const char *const KatalogArchiwum = "$$$";

namespace {

const char *const TekstSukcesu = "program zakonczony bezblednie";
const char *const RaportDomyslny = "RAPORT.TXT";

// The archive file that this run's copy could not be appended to (the file result 63
// concerns).
char ArchiwumNieudane[RozmiarNapisu];  // zero-terminated: targets hold at most 255 characters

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

// The result line of KodWyniku (header text 1), with its text from the comment file.
void UstalenieLiniiWyniku() {
  char komunikat[RozmiarNapisu] = {};
  if (KodWyniku == Wynik::Sukces)
    std::strcpy(komunikat, TekstSukcesu);
  else
    TekstKomunikatu(KodWyniku, komunikat);
  LiniaWyniku(komunikat, PlikDotyczacyWyniku(KodWyniku));
}

// A failure of the run's end: a run that had done its work ends with `kod` and says why
// (the result line is made again, so that nothing claims success); a run that had
// failed keeps its own result, and the person is told beside it.
void BladKonca(uint8_t kod, const char *plik, const char *nazwa, const char *co, int blad) {
  if (KodWyniku == Wynik::Sukces) {
    KodWyniku = kod;
    UstawieniePowodu("%s %s: %s: %s", plik, nazwa, co, PowodZapisu(blad));
    UstalenieLiniiWyniku();
  } else {
    Zawiadomienie("%s %s: %s: %s", plik, nazwa, co, PowodZapisu(blad));
  }
}

// Writes the header texts into the report and onto the disk; a report not written
// whole is removed, and the run does not end as a success.
void ZapisanieRaportu() {
  char nazwa[RozmiarNapisu];
  ZamianaNaNazweDoOtwarcia(Sciezki[SciezkaRaportu], nazwa);
  if (UchwytRaportu < 0) {
    if (KodWyniku == Wynik::BladOtwarciaRap) return;
    if (!OtwartoPlik(&UchwytRaportu, nazwa, TrybNowy)) {
      ZamianaNaNazweDoOtwarcia(RaportDomyslny, nazwa);
      if (!OtwartoPlik(&UchwytRaportu, nazwa, TrybNowy)) return;
    }
  }
  errno = 0;
  bool zapisany = ZapisanoDoPlikuNaglowek(UchwytRaportu);
  if (zapisany) {
    errno = 0;
    zapisany = UtrwaleniePliku(UchwytRaportu) && UtrwalenieKatalogu(nazwa);
  }
  const int blad = errno;
  if (!zapisany) UsuniecieNiepelnegoRaportu(nazwa);
  ZamknieciePliku(&UchwytRaportu);
  if (!zapisany)
    BladKonca(Wynik::BladZapisuRap, "report file", nazwa, "cannot be written, so it is removed", blad);
}

// Appends the banner and every line of `zrodlo` to `cel`, all of it or nothing (also
// when the run is killed meanwhile), onto the disk. A source that cannot be opened has nothing to copy; false when the copy did
// not get into the archive.
bool Archiwizacja(const char *zrodlo, const char *cel, const char *baner) {
  if (!zrodlo || !zrodlo[0]) return true;
  int we = -1;
  if (!OtwartoPlik(&we, TNazwaDoOtwarcia(zrodlo), TrybOdczyt)) return true;
  TDopisywanie dopisanie;
  bool ok = RozpoczetoDopisywanie(dopisanie, TNazwaDoOtwarcia(cel), KoniecLinii, nullptr);
  // A copy goes in with one write: a run killed while it archives leaves no part of one.
  dopisanie.naRaz = true;
  ok = ok && DopisanoLinie(dopisanie, baner);
  char linia[RozmiarNapisu];
  while (ok && OdczytanoZPlikuLinie(we, linia)) ok = DopisanoLinie(dopisanie, linia);
  ok = ZakonczonoDopisywanie(dopisanie, true) && ok;
  ZamknieciePliku(&we);
  if (dopisanie.ucietaLinia) {
    char uwaga[2 * RozmiarNapisu + 128];
    OpisUcietejLinii(dopisanie, uwaga, sizeof uwaga);
    Zawiadomienie("archive file %s", uwaga);
  }
  if (!ok && !ArchiwumNieudane[0]) {
    std::memcpy(ArchiwumNieudane, cel, strnlen(cel, NajdluzszyNapis));
    BladKonca(Wynik::BladZapisuArchiwum, "archive file", cel, dopisanie.krok, dopisanie.blad);
  }
  return ok;
}

// The archive directory is used when it is one this process may enter. The current
// directory itself never changes, so the run's relative names keep their meaning.
bool JestArchiwum() {
  struct stat st;
  return stat(KatalogArchiwum, &st) == 0 && S_ISDIR(st.st_mode) && access(KatalogArchiwum, X_OK) == 0;
}

// True when every copy got into the archive (or there is none).
bool Archiwum() {
  if (!JestArchiwum()) return true;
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
  bool ok = true;
  for (const auto &wpis : wpisy) {
    char cel[RozmiarNapisu * 2];
    int n = std::snprintf(cel, sizeof cel, "%s/%s.%s", KatalogArchiwum, baza, wpis.rozszerzenie);
    if (n > 0 && n <= NajdluzszyNapis) ok = Archiwizacja(wpis.zrodlo, cel, baner) && ok;
  }
  return ok;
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
    case Wynik::BladZapisuArchiwum: return ArchiwumNieudane[0] ? ArchiwumNieudane : nullptr;
    default: return nullptr;
  }
}

namespace {

// The output of a run that did its work reaches the disk before the run says so.
void UtrwalenieWyjscia() {
  if (UchwytPlikuWyjscia < 0 || KodWyniku != Wynik::Sukces) return;
  errno = 0;
  if (UtrwaleniePliku(UchwytPlikuWyjscia) && (!NazwaPlikuWyjscia || UtrwalenieKatalogu(NazwaPlikuWyjscia))) return;
  BladKonca(Wynik::BladZapisuWy, "output file", Sloty[2], "cannot be synced to the disk", errno);
}

}  // namespace

void RaportKoncowy() {
  // The dump's progress line goes before anything the run's end has to say.
  PostepKoniec();
  UtrwalenieWyjscia();
  for (int *uchwyt : {&UchwytWejscia, &UchwytPlikuWyjscia, &UchwytKonfiguracji, &UchwytBufora, &UchwytUstawien})
    ZamknieciePliku(uchwyt);

  std::memset(ArchiwumNieudane, 0, sizeof ArchiwumNieudane);
  UstalenieLiniiWyniku();
  ZapisanieRaportu();
  // A run whose copies missed the archive ends with 63, and its report says so too.
  if (!Archiwum() && KodWyniku == Wynik::BladZapisuArchiwum) ZapisanieRaportu();
  ZwolnieniePortu();
}
