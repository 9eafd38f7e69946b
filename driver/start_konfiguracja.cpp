// The register's line of the configuration file: "$", the register's number, the port
// ("COM1:9600:MUX0:1"), the link word, and optionally the device identifier and, for a
// framed multiplexer, the link's parameters, separated by TAB.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/powod.h"
#include "driver/stanprzebiegu.h"
#include "driver/ramkowe.h"
#include "driver/start_wew.h"
#include "driver/wynik.h"
#include "morvidt.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

namespace {

// Compared with the digit after "MUX", so MUX3 and MUX4 share the eight channels of MUX2 but take
// none of the framed settings.
constexpr uint8_t RodzajRamkowy = 2;      // the multiplexer kind of the framed link
constexpr uint32_t PredkoscRamkowa = 19200;  // the framed link's line always runs at this speed
constexpr uint32_t NajwiekszaPredkosc = 115200;
// Counted without the terminating zero, so the password's buffer and its copy are one byte longer.
constexpr uint8_t DlugoscHasla = 8;

// The parsed port field, held aside until the whole line has passed its checks.
struct UstawieniaPortu {
  unsigned numer;
  uint32_t predkosc;
  uint8_t rodzaj, kanal;
};

// Channels a multiplexer kind serves.
uint8_t LiczbaKanalow(uint8_t rodzaj) { return rodzaj == 0 ? 1 : rodzaj == 1 ? 4 : 8; }

// "COM" and 1 ... 255 in decimal digits without a leading zero.
bool PoprawnaNazwaPortu(const char *tekst, unsigned *numer) {
  if (std::strncmp(tekst, "COM", 3) != 0) return false;
  const char *cyfry = tekst + 3;
  size_t dl = std::strlen(cyfry);
  // Three digits at most keep n within 999, so the sum cannot overflow; refusing a leading zero
  // also refuses "COM0", which is why no lower bound is tested below.
  if (dl < 1 || dl > 3 || cyfry[0] == '0') return false;
  unsigned n = 0;
  for (size_t i = 0; i < dl; ++i) {
    uint8_t cyfra = 0;
    if (!ZnakJestCyfra(cyfry[i], &cyfra)) return false;
    n = n * 10 + cyfra;
  }
  // "COM256" has a valid length and valid digits and is stopped here.
  if (n > 255) return false;
  *numer = n;
  return true;
}

// The port field: four sub-fields and nothing more, spaces and a ";" comment around
// them ignored, letters in either case, no blank inside. False with what is wrong in
// `dlaczego`.
bool PoprawnyPort(const char *pole, UstawieniaPortu *port, const char **dlaczego) {
  char tekst[RozmiarNapisu];
  // Copies the full RozmiarNapisu bytes, so `pole` must be a buffer of that size, not a short
  // literal. Working on a copy leaves the field as written for the caller's error text.
  std::memcpy(tekst, pole, RozmiarNapisu);
  OczyszczenieNapisu(tekst);
  *dlaczego = "it must be COMn:SPEED:MUXk:CHANNEL, four parts joined by \":\" without blanks";
  if (std::strpbrk(tekst, " \t")) return false;
  char czesci[4][RozmiarNapisu];
  for (uint8_t i = 0; i < 4; ++i)
    if (!NapisZawieraDanaDwukropkowa(tekst, i + 1, czesci[i])) return false;
  // Exactly large enough: four parts of at most RozmiarNapisu - 1 characters, three colons and the
  // terminating zero.
  char zlozone[4 * RozmiarNapisu];
  std::snprintf(zlozone, sizeof zlozone, "%s:%s:%s:%s", czesci[0], czesci[1], czesci[2], czesci[3]);
  // Catches what taking four parts one by one would miss: "COM1:9600:MUX0:1:7" yields four good
  // parts, but rejoined they give "COM1:9600:MUX0:1", which differs from the field.
  if (!NapisyRowne(zlozone, tekst)) return false;

  // Filled step by step and copied to *port after the last check, so a refused field leaves the
  // caller's structure untouched. `dlaczego` is set before each check and so names the one that
  // failed; after success its text means nothing.
  UstawieniaPortu p{};
  uint32_t predkosc = 0;
  *dlaczego = "the port must be COM and 1 ... 255 without a leading zero";
  if (!PoprawnaNazwaPortu(czesci[0], &p.numer)) return false;
  *dlaczego = "the speed must be 1 ... 115200";
  if (!PoprawnaLiczbaZPodanegoZakresu(czesci[1], 1, NajwiekszaPredkosc, &predkosc)) return false;
  p.predkosc = predkosc;
  *dlaczego = "the multiplexer must be MUX and one digit 0 ... 4";
  // The length is tested first, which keeps index 3 inside the text and refuses "MUX10".
  if (std::strlen(czesci[2]) != 4 || std::strncmp(czesci[2], "MUX", 3) != 0 || czesci[2][3] < '0' ||
      czesci[2][3] > '4')
    return false;
  p.rodzaj = static_cast<uint8_t>(czesci[2][3] - '0');
  // Kinds 2, 3 and 4 share the third text, hence the index capped at 2.
  static const char *const Kanaly[] = {"the channel of MUX0 must be 1", "the channel of MUX1 must be 1 ... 4",
                                       "the channel of MUX2 ... MUX4 must be 1 ... 8"};
  *dlaczego = Kanaly[p.rodzaj < 2 ? p.rodzaj : 2];
  // Needs p.rodzaj set above: with MUX1 the limit is 4, so channel 5 is refused, while MUX2 takes
  // it.
  if (!PoprawnaLiczbaTypuByte(czesci[3], &p.kanal) || p.kanal < 1 || p.kanal > LiczbaKanalow(p.rodzaj)) return false;
  *port = p;
  return true;
}

// Field 5 of a register on the framed multiplexer: "P" or "T", the password of exactly
// 8 characters, two 16-bit numbers and the retry limit, joined by ":".
bool PoprawneParametryRamkowe(const char *pole, char *haslo, uint8_t *limit) {
  char czesc[RozmiarNapisu];
  if (!NapisZawieraDanaDwukropkowa(pole, 1, czesc)) return false;
  // Only this letter is accepted in either case; the password is copied as it stands.
  char litera = czesc[0] >= 'a' && czesc[0] <= 'z' ? static_cast<char>(czesc[0] - 'a' + 'A') : czesc[0];
  if (litera != 'P' && litera != 'T') return false;
  if (!NapisZawieraDanaDwukropkowa(pole, 2, czesc) || std::strlen(czesc) != DlugoscHasla) return false;
  // The length check just passed makes this copy exactly eight characters and the zero; `haslo`
  // must have room for nine bytes.
  std::memcpy(haslo, czesc, DlugoscHasla + 1);
  // The two numbers are checked for range and not kept apart; the caller puts the whole field, as
  // written, into header text 2.
  uint32_t slowo = 0;
  for (uint8_t n : {3, 4})
    if (!NapisZawieraDanaDwukropkowa(pole, n, czesc) || !PoprawnaLiczbaTypuWord(czesc, &slowo)) return false;
  return NapisZawieraDanaDwukropkowa(pole, 5, czesc) && PoprawnaLiczbaTypuByte(czesc, limit);
}

// The start of a reason about the configuration file's line read last.
void PowodLinii(const char *format, const char *pole = "", const char *dlaczego = "") {
  const char *nazwa = Sciezki[SciezkaKonfiguracji];
  UstawieniePowodu("configuration file %s, line %u: ", nazwa, PrzeczytaneLinie(UchwytKonfiguracji));
  // Both strings are passed whatever the format, so texts that need one or none of them end in a
  // "%s" that prints the empty default.
  DopisanieDoPowodu(format, pole, dlaczego);
  DopisanieDoPowodu("%s", UwagaOKoncachLinii(nazwa));
}

// Finds the register's line: true and the line, or false with 13, 14 or 16.
bool ZnalezienieLinii(char *linia) {
  // Tells apart the two failures at the end of the file: data lines that are all for other
  // registers, and no data line at all.
  bool bylaLiniaDanych = false;
  char pole[RozmiarNapisu];
  const char *nazwa = Sciezki[SciezkaKonfiguracji];
  for (;;) {
    uint8_t zlaLinia = 0;
    if (!OdczytanoZPlikuLinieDanych(UchwytKonfiguracji, linia, &zlaLinia)) {
      // A line of another kind, or one too long to read, stands in the way.
      if (zlaLinia || !Moje_feof(UchwytKonfiguracji)) {
        KodWyniku = Wynik::NiepoprawnyFormatKonf;
        PowodLinii(zlaLinia ? "%s%sneither a data line (\"$\") nor a comment" : "%s%slonger than 255 characters");
      } else if (bylaLiniaDanych) {
        KodWyniku = Wynik::BrakSkojarzeniaKonf;
        UstawieniePowodu("configuration file %s: no data line is for register %u (%u lines read)", nazwa,
                         static_cast<unsigned>(NumerKasy), PrzeczytaneLinie(UchwytKonfiguracji));
        DopisanieDoPowodu("%s", UwagaOKoncachLinii(nazwa));
      } else {
        KodWyniku = Wynik::NiekompletneDaneKonf;
        UstawieniePowodu("configuration file %s: no line is a data line (\"$\") (%u lines read)", nazwa,
                         PrzeczytaneLinie(UchwytKonfiguracji));
        DopisanieDoPowodu("%s", UwagaOKoncachLinii(nazwa));
      }
      return false;
    }
    bylaLiniaDanych = true;
    uint8_t numer = 0;
    // A bad number ends the search even if the line was meant for another register, because its
    // owner cannot be told.
    if (!NapisZawieraDana(linia, 1, pole) || !PoprawnaLiczbaTypuByte(pole, &numer)) {
      KodWyniku = Wynik::NiepoprawnyFormatKonf;
      PowodLinii("field 1, the register's number \"%s\", is not a number 0 ... 255%s", pole);
      return false;
    }
    // The first matching line wins; a second line for the same register is never reached.
    if (numer == NumerKasy) return true;
  }
}

// Builds header text 0 as TAB-separated fields. Fields 1 to 3 have been checked by the caller, so
// the results of taking them apart are ignored here.
void Naglowek0(const char *linia) {
  char data[16], czas[8], pole[RozmiarNapisu];
  DataICzas(data, czas);
  char *tekst = TekstyNaglowka[0];
  ZerowanieNapisu(tekst);
  for (uint8_t n = 1; n <= 3; ++n) {
    NapisZawieraDana(linia, n, pole);
    DopisanieDoNaglowka(tekst, pole);
    DopisanieDoNaglowka(tekst, "\t");
  }
  // The casts give the list a single element type; without them the arrays and pointers would not
  // deduce to one.
  for (const char *czesc : {static_cast<const char *>(data), static_cast<const char *>(czas),
                            static_cast<const char *>(Sloty[0]), WersjaSterownika}) {
    DopisanieDoNaglowka(tekst, czesc);
    DopisanieDoNaglowka(tekst, "\t");
  }
  // A file name may hold any byte but "/": one that would split the header line or
  // its fields is written as a space.
  char nazwa[RozmiarNapisu];
  // The replacement is done on a copy, since the slot must keep the real file name.
  std::memcpy(nazwa, Sloty[1], RozmiarNapisu);
  ZamianaZnakowPodzialu(nazwa);
  DopisanieDoNaglowka(tekst, nazwa);
  if (UzywaPlikuWyjscia) {
    std::memcpy(nazwa, Sloty[2], RozmiarNapisu);
    ZamianaZnakowPodzialu(nazwa);
    DopisanieDoNaglowka(tekst, "\t");
    DopisanieDoNaglowka(tekst, nazwa);
  }
}

}  // namespace

// Checks every field into local variables first and sets the port settings only once the whole
// line is valid. Success leaves KodWyniku as it was.
void OdczytanieLiniiKonfiguracji() {
  char linia[RozmiarNapisu];
  if (!ZnalezienieLinii(linia)) return;

  char pole[RozmiarNapisu], identyfikator[RozmiarNapisu], parametry[RozmiarNapisu] = {};
  UstawieniaPortu port{};
  uint32_t slowo = 0;
  char haslo[DlugoscHasla + 1] = {};
  uint8_t limit = 0;
  // Stands when field 2 is absent; PoprawnyPort replaces it as soon as there is a field to check.
  const char *dlaczego = "it is missing";
  if (!NapisZawieraDana(linia, 2, pole) || !PoprawnyPort(pole, &port, &dlaczego)) {
    KodWyniku = Wynik::NiepoprawnyFormatKonf;
    PowodLinii("field 2, the port \"%s\", is not valid: %s", pole, dlaczego);
    return;
  }
  if (!NapisZawieraDana(linia, 3, pole) || !PoprawnaLiczbaTypuWord(pole, &slowo)) {
    KodWyniku = Wynik::NiepoprawnyFormatKonf;
    PowodLinii("field 3, the link word \"%s\", is not a number 0 ... 65535%s", pole);
    return;
  }
  const bool ramkowy = port.rodzaj == RodzajRamkowy;
  const bool jestIdentyfikator = NapisZawieraDana(linia, 4, identyfikator);
  // On other multiplexers the identifier is optional and a default description takes its place
  // below.
  if (ramkowy && !jestIdentyfikator) {
    KodWyniku = Wynik::NiepoprawnyFormatKonf;
    PowodLinii("field 4, the device identifier, is missing; the framed multiplexer (MUX2) needs it%s%s");
    return;
  }
  if (ramkowy && (!NapisZawieraDana(linia, 5, parametry) || !PoprawneParametryRamkowe(parametry, haslo, &limit))) {
    KodWyniku = Wynik::NiepoprawnyFormatKonf;
    PowodLinii("field 5, the framed multiplexer's parameters \"%s\", is not valid: it must be P or T, the "
               "password of 8 characters, two numbers 0 ... 65535 and the retry limit 0 ... 255, joined by \":\"%s",
               parametry);
    return;
  }

  NumerPortu = port.numer;
  PredkoscLinii = port.predkosc;
  RodzajMultipleksera = port.rodzaj;
  KanalLinii = port.kanal;
  if (ramkowy) {
    TrybRamkowy = true;
    // Keeps the configured speed before the line's own is overridden: "COM1:9600:MUX2:3" gives
    // PredkoscZadana 9600 and PredkoscLinii 19200.
    PredkoscZadana = port.predkosc;
    PredkoscLinii = PredkoscRamkowa;
    KanalMultipleksera = port.kanal;
    std::memcpy(HasloMultipleksera, haslo, sizeof HasloMultipleksera);
    LimitPowtorzen = limit;
  }
  SlowoLacza = static_cast<uint16_t>(slowo);

  ZerowanieNapisu(OpisUrzadzenia);
  if (jestIdentyfikator)
    DopisanieTrzechNapisow(OpisUrzadzenia, identyfikator, " (identyfikator z pliku ", Sciezki[SciezkaKonfiguracji]);
  else
    DopisanieTrzechNapisow(OpisUrzadzenia, "Zumra (identyfikator domyslny)", "", "");
  if (jestIdentyfikator) DopisanieZnaku(OpisUrzadzenia, ')');

  Naglowek0(linia);
  ZerowanieNapisu(TekstyNaglowka[1]);
  ZerowanieNapisu(TekstyNaglowka[2]);
  // The description is the first field and the framed parameters the second.
  // UstawienieTekstuNaglowka2 relies on this order when it replaces the description and keeps
  // field 2.
  DopisanieDoNaglowka(TekstyNaglowka[2], OpisUrzadzenia);
  if (ramkowy) {
    DopisanieDoNaglowka(TekstyNaglowka[2], "\t");
    DopisanieDoNaglowka(TekstyNaglowka[2], parametry);
  }

  // Cleared so that a failed write that sets no errno is not explained by an older error.
  errno = 0;
  // When the type is read at start-up, OdczytanieTypuUrzadzenia writes the header after renewing
  // text 2; writing it here as well would put it in the file twice.
  if (UzywaPlikuWyjscia && !OdczytTypuNaStarcie && !ZapisanoDoPlikuNaglowek(UchwytPlikuWyjscia)) {
    KodWyniku = Wynik::BladZapisuWy;
    UstawieniePowodu("the output file %s: its header cannot be written: %s", Sloty[2], PowodZapisu(errno));
  }
}
