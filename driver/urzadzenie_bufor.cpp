// The buffer file of known devices: one data line per device, eight TAB-separated
// fields (identifier, number, type, family, record count, generation, version,
// description). A device found there needs no record count search. Lines are only
// ever appended; several drivers may share the file.
#include <cerrno>
#include <cstring>

#include "driver/nazwy.h"
#include "driver/powod.h"
#include "driver/stanprzebiegu.h"
#include "driver/urzadzenie.h"
#include "driver/wynik.h"
#include "support/dopisywanie.h"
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

// Whether a line (its text without the mark "$") is a device's line as its writer
// wrote it: eight valid fields and the description that they compose. A line that only
// lacks its line end is such a line; one that a crash or a full disk cut short is not.
bool LiniaUrzadzeniaCala(const char *linia) {
  char pola[LiczbaPol][RozmiarNapisu];
  uint32_t liczba;
  uint8_t typ;
  if (!RozbiorLinii(linia, pola, liczba) || !PoprawnaLiczbaTypuByte(pola[Typ], &typ)) return false;
  char opis[RozmiarNapisu];
  ZlozenieOpisu(opis, typ, pola[Rodzina], pola[Liczba], pola[Generacja], pola[Wersja],
                !NapisyRowne(pola[Liczba], LiczbaRekordowNieustalonaTekst));
  return NapisyRowne(opis, pola[Opis]);
}

// The appender's test of a last line without its line end, on the line's bytes as they
// stand in the file: an empty line and a comment are whole, a data line when it is a
// device's whole line; anything else goes aside.
bool LiniaBuforaCala(const char *tekst, size_t dlugosc) {
  if (dlugosc == 0 || tekst[0] == ZnakKomentarza) return true;
  if (tekst[0] != ZnakDanych || dlugosc > NajdluzszyNapis) return false;
  char linia[RozmiarNapisu] = {};
  size_t n = 0;
  // The line reader drops zero bytes.
  for (size_t i = 1; i < dlugosc; ++i)
    if (tekst[i] != '\0') linia[n++] = tekst[i];
  return LiniaUrzadzeniaCala(linia);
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
    const bool przeczytana = OdczytanoZPlikuLinieDanych(UchwytBufora, linia, &innaLinia);
    const bool ostatniaBezKonca = !LiniaZakonczona && Moje_feof(UchwytBufora);
    // A line end cut after its first bytes leaves them in the text: they are none of it.
    if (przeczytana && ostatniaBezKonca) linia[std::strlen(linia) - CzescKoncaLinii(linia, std::strlen(linia), KoniecLinii)] = '\0';
    // A last line without its line end that is not whole was cut short (a run that died
    // while it appended, a full disk): it is passed over, and the next device appended
    // moves it aside.
    if (ostatniaBezKonca && (przeczytana ? !LiniaUrzadzeniaCala(linia) : innaLinia != 0)) {
      Zawiadomienie("buffer file %s, line %u: cut short (no line end), passed over", Sciezki[SciezkaBufora],
                    PrzeczytaneLinie(UchwytBufora));
      break;
    }
    if (!przeczytana) {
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

}  // namespace

bool DopisanieUrzadzeniaDoBufora() {
  const TDaneUrzadzenia &d = DaneUrzadzenia;
  TDopisywanie dopisanie;
  if (!RozpoczetoDopisywanie(dopisanie, UstalenieSciezkiBufora(), KoniecLinii, LiniaBuforaCala)) {
    errno = dopisanie.blad;
    BladBufora(dopisanie.nieotwarty ? Wynik::BladOtwarciaBufora : Wynik::BladZapisuBufora, dopisanie.krok);
    return false;
  }
  if (dopisanie.ucietaLinia) {
    char uwaga[2 * RozmiarNapisu + 128];
    OpisUcietejLinii(dopisanie, uwaga, sizeof uwaga);
    Zawiadomienie("buffer file %s", uwaga);
  }
  uint8_t bajt;
  const char *numer = PoprawnaLiczbaTypuByte(d.numerTekst, &bajt) ? d.numerTekst : NumerNieznany;
  const char *pola[LiczbaPol] = {d.identyfikator, numer,          d.typTekst,    d.rodzina,
                                 d.liczbaTekst,   d.generacjaTekst, d.wersjaTekst, d.opis};
  // A line the reader could not read back whole is not written at all.
  size_t dlugosc = LiczbaPol;
  for (const char *pole : pola) dlugosc += std::strlen(pole);
  if (dlugosc > NajdluzszyNapis) {
    ZakonczonoDopisywanie(dopisanie, false);
    errno = 0;
    KodWyniku = Wynik::BladZapisuBufora;
    UstawieniePowodu("buffer file %s: the device's line would be longer than 255 characters", Sciezki[SciezkaBufora]);
    return false;
  }
  char linia[RozmiarNapisu] = {};
  DopisanieTrzechNapisow(linia, "$", "", "");
  for (int i = 0; i < LiczbaPol; ++i)
    DopisanieTrzechNapisow(linia, i > 0 ? "\t" : "", pola[i], "");
  // The device counts as noted only once its line is on the disk: a run cut short after
  // this point finds it again.
  DopisanoLinie(dopisanie, linia);
  if (!ZakonczonoDopisywanie(dopisanie, true)) {
    errno = dopisanie.blad;
    BladBufora(Wynik::BladZapisuBufora, dopisanie.krok);
    return false;
  }
  return true;
}
