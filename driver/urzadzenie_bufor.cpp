// The buffer file of known devices: one data line per device, eight TAB-separated
// fields (identifier, number, type, family, record count, generation, version,
// description). A device found there needs no record count search. Lines are only
// ever appended; several drivers may share the file.
#include <cerrno>
#include <cstring>

#include "driver/nazwy.h"
#include "driver/powod.h"
#include "driver/przebieg.h"
#include "driver/urzadzenie.h"
#include "driver/wynik.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

namespace {

constexpr int LiczbaPol = 8;
enum Pole { Identyfikator, Numer, Typ, Rodzina, Liczba, Generacja, Wersja, Opis };

const char *const NumerNieznany = "xx";

char SciezkaBuforaDoOtwarcia[RozmiarNapisu];

// Splits a line into its eight fields and checks them. A count of "?????" is the one
// such a line gets when the record count was not determined (see DopisanieUrzadzeniaDoBufora).
bool RozbiorLinii(const char *linia, char (&pola)[LiczbaPol][RozmiarNapisu], uint32_t &liczba) {
  for (int i = 0; i < LiczbaPol; ++i)
    if (!NapisZawieraDana(linia, static_cast<uint8_t>(i + 1), pola[i])) return false;
  uint8_t bajt;
  if (!NapisyRowne(pola[Numer], NumerNieznany) && !PoprawnaLiczbaTypuByte(pola[Numer], &bajt))
    return false;
  if (!PoprawnaLiczbaTypuByte(pola[Typ], &bajt) || !PoprawnaLiczbaTypuByte(pola[Wersja], &bajt))
    return false;
  if (NapisyRowne(pola[Liczba], LiczbaRekordowNieustalonaTekst)) {
    liczba = LiczbaRekordowNieustalona;
    return true;
  }
  return PoprawnaLiczbaTypuWord(pola[Liczba], &liczba);
}

// Whether the file's last line lacks its line end, as the line reader sees it: the
// file is read through and LiniaZakonczona tells of its last line. (Its last bytes alone
// do not tell: after CR CR LF the line goes on, the matcher does not look back.)
bool BrakKoncaOstatniejLinii(const char *sciezka) {
  int plik = -1;
  if (!OtwartoPlik(&plik, sciezka, TrybOdczyt)) return false;
  int32_t rozmiar = -1, pozycja = 0, poprzednia = -1;
  bool brak = false;
  if (UstawieniePozycjiWPliku(plik, OdKonca, 0, &rozmiar) && rozmiar > 0 &&
      UstawieniePozycjiWPliku(plik, OdPoczatku, 0, &pozycja)) {
    char linia[RozmiarNapisu];
    // An over-long line fails but is read on past; a read that moves nothing ends it.
    while (!Moje_feof(plik) && pozycja != poprzednia) {
      poprzednia = pozycja;
      OdczytanoZPlikuLinie(plik, linia);
      if (!UstawieniePozycjiWPliku(plik, OdBiezacej, 0, &pozycja)) break;
    }
    brak = !LiniaZakonczona;
  }
  ZamknieciePliku(&plik);
  return brak;
}

}  // namespace

const char *UstalenieSciezkiBufora() {
  ZamianaNaNazweDoOtwarcia(Sciezki[SciezkaBufora], SciezkaBuforaDoOtwarcia);
  SciezkaPlikuBufora = SciezkaBuforaDoOtwarcia;
  return SciezkaBuforaDoOtwarcia;
}

bool WyszukanieUrzadzeniaWBuforze() {
  const TDaneUrzadzenia &d = DaneUrzadzenia;
  if (!OtwartoPlik(&UchwytBufora, UstalenieSciezkiBufora(), TrybOdczyt)) return false;
  bool znalezione = false;
  char linia[RozmiarNapisu];
  char pola[LiczbaPol][RozmiarNapisu];
  for (;;) {
    uint8_t innaLinia = 0;
    if (!OdczytanoZPlikuLinieDanych(UchwytBufora, linia, &innaLinia)) {
      // A line of another kind, or one too long to read, is no end of the file.
      if (innaLinia || !Moje_feof(UchwytBufora)) {
        KodWyniku = Wynik::NiepoprawneDaneBufora;
        UstawieniePowodu("buffer file %s, line %u: %s", Sciezki[SciezkaBufora], PrzeczytaneLinie(UchwytBufora),
                         innaLinia ? "neither a data line (\"$\") nor a comment" : "longer than 255 characters");
      }
      break;
    }
    uint32_t liczba;
    if (!RozbiorLinii(linia, pola, liczba)) {
      KodWyniku = Wynik::NiepoprawneDaneBufora;
      UstawieniePowodu("buffer file %s, line %u: not a device's line (eight fields)", Sciezki[SciezkaBufora],
                       PrzeczytaneLinie(UchwytBufora));
      break;
    }
    // The identifier as it was written: bytes that would split the line are spaces.
    ZamianaZnakowPodzialu(pola[Identyfikator]);
    if (!NapisyRowne(pola[Identyfikator], d.identyfikator)) continue;
    // The description as the line's writer composed it: with the count piece exactly
    // when the line has a count.
    const bool zLiczba = !NapisyRowne(pola[Liczba], LiczbaRekordowNieustalonaTekst);
    char opis[RozmiarNapisu];
    ZlozenieOpisu(opis, d.typ, pola[Rodzina], pola[Liczba], pola[Generacja], pola[Wersja], zLiczba);
    if (!NapisyRowne(opis, pola[Opis])) {
      KodWyniku = Wynik::NiepoprawneDaneBufora;
      UstawieniePowodu("buffer file %s, line %u: the description of device %s does not fit its other fields",
                       Sciezki[SciezkaBufora], PrzeczytaneLinie(UchwytBufora), d.identyfikator);
      break;
    }
    // A line without a count tells a driver that needs one nothing it needs.
    if (LiczbaRekordowWOpisie && !zLiczba) continue;
    znalezione = true;
    DaneUrzadzenia.liczbaRekordow = liczba;
    break;
  }
  ZamknieciePliku(&UchwytBufora);
  return znalezione;
}

namespace {

// A failure of the buffer file: its result and, while errno tells, the system's reason.
void BladBufora(uint8_t kod, const char *co) {
  const int blad = errno;
  KodWyniku = kod;
  UstawieniePowodu("buffer file %s: %s: %s", Sciezki[SciezkaBufora], co,
                   blad ? PowodOtwarcia(blad, UstalenieSciezkiBufora()) : "the write failed");
}

// Ends the file's last line when the line reader does not read it as ended. A line end
// written just after the start of one (a lone CR at the end of the file) is read as
// text together with it (CR CR LF), so the line end goes again until the reader reads
// the line as ended: at most once more than the line end has bytes.
bool ZakonczenieOstatniejLinii() {
  const size_t proby = std::strlen(KoniecLinii[0] ? KoniecLinii : "\r\n") + 1;
  for (size_t i = 0; i < proby && BrakKoncaOstatniejLinii(UstalenieSciezkiBufora()); ++i) {
    errno = 0;
    if (!OtwartoPlik(&UchwytBufora, UstalenieSciezkiBufora(), TrybDopisanie)) {
      BladBufora(Wynik::BladOtwarciaBufora, "cannot be opened for appending");
      return false;
    }
    const bool zapisano = ZapisanoDoPlikuLinie(UchwytBufora, "");
    ZamknieciePliku(&UchwytBufora);
    if (!zapisano) {
      BladBufora(Wynik::BladZapisuBufora, "cannot be written");
      return false;
    }
  }
  return true;
}

}  // namespace

bool DopisanieUrzadzeniaDoBufora() {
  const TDaneUrzadzenia &d = DaneUrzadzenia;
  if (!ZakonczenieOstatniejLinii()) return false;
  errno = 0;
  if (!OtwartoPlik(&UchwytBufora, UstalenieSciezkiBufora(), TrybDopisanie)) {
    BladBufora(Wynik::BladOtwarciaBufora, "cannot be opened for appending");
    return false;
  }
  uint8_t bajt;
  const char *numer = PoprawnaLiczbaTypuByte(d.numerTekst, &bajt) ? d.numerTekst : NumerNieznany;
  const char *pola[LiczbaPol] = {d.identyfikator, numer,          d.typTekst,    d.rodzina,
                                 d.liczbaTekst,   d.generacjaTekst, d.wersjaTekst, d.opis};
  char linia[RozmiarNapisu] = {};
  for (int i = 0; i < LiczbaPol; ++i)
    DopisanieTrzechNapisow(linia, i > 0 ? "\t" : "", pola[i], "");
  errno = 0;
  if (!ZapisanoDoPlikuLinieDanych(UchwytBufora, linia)) BladBufora(Wynik::BladZapisuBufora, "cannot be written");
  ZamknieciePliku(&UchwytBufora);
  return KodWyniku == Wynik::Sukces;
}
