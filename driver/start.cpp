// Driver start-up: the reset, the names of the files, the settings file and the start
// sequence up to the register's port and the AVAILABLE report. The register's line of
// the configuration file is read in start_konfiguracja.cpp.
#include "driver/start.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/laczekasy.h"
#include "driver/nazwy.h"
#include "driver/postep.h"
#include "driver/powod.h"
#include "driver/stanprzebiegu.h"
#include "driver/ramkowe.h"
#include "driver/serwer.h"
#include "driver/start_wew.h"
#include "driver/urzadzenie.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "morvidt.h"
#include "support/dopisywanie.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

namespace {

// The output file's name as it is opened: the line-file layer gives the output its
// share mode by the name that the open is called with.
char NazwaWyjsciaDoOtwarcia[RozmiarNapisu];

bool SlotPodany(int n) { return Sloty[n][0] != '\0'; }

// The directory of a path: up to and including its last "\" or "/", as written (a Linux
// directory upper-cased would name another one). Empty when the path has neither.
void KatalogSciezki(const char *sciezka, char *katalog) {
  ZerowanieNapisu(katalog);
  size_t dl = strnlen(sciezka, NajdluzszyNapis), koniec = 0;
  for (size_t i = 0; i < dl; ++i)
    if (sciezka[i] == '\\' || sciezka[i] == '/') koniec = i + 1;
  std::memcpy(katalog, sciezka, koniec);
}

// The directory and a bare name. A path that would pass 255 characters stays empty, so
// that nothing opens a file of a name cut short.
void ZlozenieSciezki(char *sciezka, const char *katalog, const char *nazwa) {
  ZerowanieNapisu(sciezka);
  size_t a = std::strlen(katalog), b = std::strlen(nazwa);
  if (a + b > NajdluzszyNapis) return;
  std::memcpy(sciezka, katalog, a);
  std::memcpy(sciezka + a, nazwa, b);
}

// Reserved names are compared without regard to case, a to z, as the name upper-cased
// was compared with them where names were not case-sensitive: "konfig.txt" is the
// configuration file's name all the same.
bool RowneBezWielkosciLiter(const char *a, const char *b) {
  auto duza = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (; *a && *b; ++a, ++b)
    if (duza(*a) != duza(*b)) return false;
  return *a == *b;
}

// A name is reserved when it is one of the reserved names as written, or names one of
// their files in any other way ("sub\\KOMENT.TXT" for sub/KOMENT.TXT, "./", a link):
// every open reads the name as Linux does, and a file of the framework named as the
// input or the output would be emptied or mistaken for data. The reason names the
// file of the framework that it is.
bool NazwaZastrzezona(uint8_t kod, const char *nazwa, const char *jaka) {
  for (const char *zastrzezona : NazwyZastrzezone)
    if (zastrzezona[0] && (RowneBezWielkosciLiter(nazwa, zastrzezona) || JedenPlik(nazwa, zastrzezona, true))) {
      KodWyniku = kod;
      UstawieniePowodu("the %s file %s is the framework's own file %s", jaka, nazwa, zastrzezona);
      return true;
    }
  return false;
}

// The line end of settings line 1: decimal bytes (or any notation of a byte) joined by
// ":". A zero byte would end the text of the line end, and an empty part says nothing:
// both make the line invalid.
bool PoprawnyKoniecLinii(const char *pole, char *koniec) {
  ZerowanieNapisu(koniec);
  size_t n = 0;
  const char *poczatek = pole;
  for (;;) {
    const char *dwukropek = std::strchr(poczatek, ':');
    size_t dl = dwukropek ? static_cast<size_t>(dwukropek - poczatek) : std::strlen(poczatek);
    char czesc[RozmiarNapisu] = {};
    std::memcpy(czesc, poczatek, dl);  // a part of a field of at most 255 characters
    uint8_t bajt = 0;
    if (!PoprawnaLiczbaTypuByte(czesc, &bajt) || bajt == 0) return false;
    koniec[n++] = static_cast<char>(bajt);
    if (!dwukropek) return true;
    poczatek = dwukropek + 1;
  }
}

// Settings line 7: the message number, and after a ":" the driver identity.
bool PoprawnyNumerKomunikatu(const char *pole, uint32_t *numer, uint32_t *id) {
  char czesc[RozmiarNapisu] = {};
  const char *dwukropek = std::strchr(pole, ':');
  *id = 0;
  if (!dwukropek) return PoprawnaLiczbaTypuLong(pole, numer);
  std::memcpy(czesc, pole, static_cast<size_t>(dwukropek - pole));
  return PoprawnaLiczbaTypuLong(czesc, numer) && PoprawnaLiczbaTypuLong(dwukropek + 1, id);
}

bool PoprawnyPrzelacznik(const char *pole, bool *wartosc) {
  uint8_t b = 0;
  if (!PoprawnaLiczbaTypuBoolean(pole, &b)) return false;
  *wartosc = b != 0;
  return true;
}

constexpr uint32_t NajwiekszyInterwal = 0xFFFFFF;

bool PoprawnyInterwal(const char *pole, uint32_t *wartosc) {
  uint32_t v = 0;
  if (!PoprawnaLiczbaZPodanegoZakresu(pole, 0, NajwiekszyInterwal, &v)) return false;
  *wartosc = v;
  return true;
}

// What each line of the settings file holds, for a reason that names a bad one.
const char *const OpisyUstawien[14] = {
    "the line end (bytes joined by \":\", 13:10 for CR LF)",
    "the path of KONFIG.TXT",
    "the path of RAPORT.TXT",
    "the path of KOMENT.TXT",
    "the path of MODKONF.TXT",
    "the path of ECRTBUF.TXT",
    "the server link's message number[:identity] (0 ... 4294967295)",
    "the trace switch (0 or 1)",
    "start suspended (0 or 1)",
    "naming the file in the report (0 or 1)",
    "the COUNTER interval (0 ... 16777215)",
    "the LINES interval (0 ... 16777215)",
    "the OUTLINES interval (0 ... 16777215)",
    "the output share mode (0, 1 or 2)",
};

// The reason of a settings line that is missing or not a data line: `numer` is the
// setting (1 ... 14) that was expected.
void PowodBrakuUstawienia(const char *nazwa, int numer, uint8_t zlaLinia) {
  const uint32_t linia = PrzeczytaneLinie(UchwytUstawien);
  if (zlaLinia)
    UstawieniePowodu("settings file %s, line %u: not a data line (\"$\"), where setting %d, %s, is expected", nazwa,
                     linia, numer, OpisyUstawien[numer - 1]);
  else if (Moje_feof(UchwytUstawien))
    UstawieniePowodu("settings file %s: it ends after line %u, before setting %d, %s (13 data lines are needed)",
                     nazwa, linia, numer, OpisyUstawien[numer - 1]);
  else
    UstawieniePowodu("settings file %s, line %u: longer than 255 characters, where setting %d, %s, is expected",
                     nazwa, linia, numer, OpisyUstawien[numer - 1]);
  DopisanieDoPowodu("%s", UwagaOKoncachLinii(nazwa));
}

void PowodZlegoUstawienia(const char *nazwa, int numer, const char *pole) {
  UstawieniePowodu("settings file %s, line %u: \"%s\" is not valid as setting %d, %s", nazwa,
                   PrzeczytaneLinie(UchwytUstawien), pole, numer, OpisyUstawien[numer - 1]);
  DopisanieDoPowodu("%s", UwagaOKoncachLinii(nazwa));
}

// Reads the settings file into the paths, the server link's settings and the line end.
// Lines 1 to 13 are required; line 14 (the output share mode) may be missing at the end
// of the file. Leaves 54 when the file cannot be opened or a line is missing or invalid;
// the lines before the bad one have then been taken, the line end has not.
void OdczytanieUstawien(const char *nazwa) {
  KodWyniku = Wynik::BladUstawien;
  errno = 0;
  if (!OtwartoPlik(&UchwytUstawien, TNazwaDoOtwarcia(nazwa), TrybOdczyt)) {
    const int blad = errno;
    UstawieniePowodu("settings file %s: cannot be opened: %s", nazwa, PowodOtwarcia(blad, nazwa));
    return;
  }
  char linia[RozmiarNapisu], pole[RozmiarNapisu], koniecLinii[RozmiarNapisu];
  uint8_t zlaLinia = 0;
  int numer = 0;  // the setting being read, 1 ... 14
  // The next setting's field; false with the reason when its line is missing.
  auto nastepnePole = [&]() {
    ++numer;
    if (!OdczytanoZPlikuLinieDanych(UchwytUstawien, linia, &zlaLinia)) {
      PowodBrakuUstawienia(nazwa, numer, zlaLinia);
      return false;
    }
    if (NapisZawieraDana(linia, 1, pole)) return true;
    PowodZlegoUstawienia(nazwa, numer, "");
    return false;
  };
  // False with the reason when the setting's value is not valid.
  auto dobre = [&](bool poprawne) {
    if (!poprawne) PowodZlegoUstawienia(nazwa, numer, pole);
    return poprawne;
  };
  if (!nastepnePole() || !dobre(PoprawnyKoniecLinii(pole, koniecLinii))) return;
  for (char *sciezka : Sciezki) {
    if (!nastepnePole()) return;
    std::memcpy(sciezka, pole, RozmiarNapisu);
  }
  if (!nastepnePole() || !dobre(PoprawnyNumerKomunikatu(pole, &NumerKomunikatuUstawien, &IdSterownikaUstawien)))
    return;
  if (!nastepnePole() || !dobre(PoprawnyPrzelacznik(pole, &SladWlaczony))) return;
  if (!nastepnePole() || !dobre(PoprawnyPrzelacznik(pole, &StartWstrzymany))) return;
  if (!nastepnePole() || !dobre(PoprawnyPrzelacznik(pole, &NazywaniePlikuWRaporcie))) return;
  for (uint32_t *interwal : {&InterwalLicznika, &InterwalLinii, &InterwalLiniiWyjscia})
    if (!nastepnePole() || !dobre(PoprawnyInterwal(pole, interwal))) return;

  WspoldzielenieWyjscia = WspoldzielenieBrak;
  ++numer;
  if (OdczytanoZPlikuLinieDanych(UchwytUstawien, linia, &zlaLinia)) {
    uint32_t tryb = 0;
    if (!NapisZawieraDana(linia, 1, pole) ||
        !PoprawnaLiczbaZPodanegoZakresu(pole, WspoldzielenieBrak, WspoldzielenieCalkowite, &tryb)) {
      PowodZlegoUstawienia(nazwa, numer, pole);
      return;
    }
    WspoldzielenieWyjscia = static_cast<uint8_t>(tryb);
  } else if (zlaLinia || !Moje_feof(UchwytUstawien)) {
    // A line of another kind, or an over-long line: the line is there, but wrong.
    PowodBrakuUstawienia(nazwa, numer, zlaLinia);
    return;
  }
  std::memcpy(KoniecLinii, koniecLinii, RozmiarNapisu);
  KodWyniku = Wynik::Sukces;
}

// 10 when a header line is missing at the end of the input file, else 11.
uint8_t BrakNaglowkaWejscia(uint8_t zlaLinia) {
  return zlaLinia == 0 && Moje_feof(UchwytWejscia) ? Wynik::NiekompletneDaneWe : Wynik::NiepoprawnyFormatWe;
}

// Every name check passes before any file is opened for writing.
void SprawdzenieNazw() {
  if (!SlotPodany(1)) {
    KodWyniku = Wynik::BrakNazwyWe;
    UstawieniePowodu("no input file was named");
  } else if (NazwaZastrzezona(Wynik::ZastrzezonaNazwaWe, Sloty[1], "input")) {
  } else if (UzywaPlikuWyjscia) {
    if (!SlotPodany(2)) {
      KodWyniku = Wynik::BrakNazwyWy;
      UstawieniePowodu("no output file was named");
    } else if (NazwaZastrzezona(Wynik::ZastrzezonaNazwaWy, Sloty[2], "output")) {
    } else if (NapisyRowne(Sloty[1], Sloty[2]) || JedenPlik(Sloty[1], Sloty[2], false)) {
      KodWyniku = Wynik::JednakoweNazwyWeWy;
      UstawieniePowodu("the input %s and the output %s are one file", Sloty[1], Sloty[2]);
    }
  }
}

// A file that did not open: the result and, while errno still tells, the reason.
void BladOtwarcia(uint8_t kod, const char *jaki, const char *nazwa) {
  const int blad = errno;
  KodWyniku = kod;
  UstawieniePowodu("the %s file %s cannot be opened: %s", jaki, nazwa, PowodOtwarcia(blad, nazwa));
}

void OtwarciePlikow() {
  errno = 0;
  if (!OtwartoPlik(&UchwytWejscia, TNazwaDoOtwarcia(Sloty[1]), TrybOdczyt)) {
    BladOtwarcia(Wynik::BladOtwarciaWe, "input", Sloty[1]);
    return;
  }
  errno = 0;
  if (!OtwartoPlik(&UchwytKonfiguracji, TNazwaDoOtwarcia(Sciezki[SciezkaKonfiguracji]), TrybOdczyt)) {
    BladOtwarcia(Wynik::BladOtwarciaKonf, "configuration", Sciezki[SciezkaKonfiguracji]);
    return;
  }
  if (UzywaPlikuWyjscia) {
    uint8_t tryb = NadpisywanieWyjscia ? TrybNowy : TrybDopisanie;
    errno = 0;
    if (!MoznaOtworzycPlik(NazwaWyjsciaDoOtwarcia, tryb) ||
        !OtwartoPlik(&UchwytPlikuWyjscia, NazwaWyjsciaDoOtwarcia, tryb)) {
      BladOtwarcia(Wynik::BladOtwarciaWy, "output", Sloty[2]);
      return;
    }
    // An output appended to after a run that was cut short: this run's header starts on
    // a line of its own.
    char dokonczenie[RozmiarNapisu] = {};
    if (!NadpisywanieWyjscia) DokonczenieOstatniejLinii(NazwaWyjsciaDoOtwarcia, KoniecLinii, dokonczenie);
    if (!NadpisywanieWyjscia && dokonczenie[0]) {
      errno = 0;
      if (!PrzeslanoBajty(1, UchwytPlikuWyjscia, dokonczenie, static_cast<uint32_t>(std::strlen(dokonczenie)))) {
        KodWyniku = Wynik::BladZapisuWy;
        UstawieniePowodu("output file %s: cannot be written: %s", Sloty[2], PowodZapisu(errno));
        return;
      }
      Zawiadomienie("output file %s: its last line had no line end; it is ended now", Sloty[2]);
    }
  }
  errno = 0;
  if (!OtwartoPlik(&UchwytRaportu, TNazwaDoOtwarcia(Sciezki[SciezkaRaportu]), TrybNowy))
    BladOtwarcia(Wynik::BladOtwarciaRap, "report", Sciezki[SciezkaRaportu]);
}

// The reason of a header line missing from the input file (10 or 11).
void PowodNaglowkaWejscia(uint8_t zlaLinia, int ktory) {
  const uint32_t linia = PrzeczytaneLinie(UchwytWejscia);
  if (zlaLinia)
    UstawieniePowodu("input file %s, line %u: not a header line (\"#\"), where header line %d is expected", Sloty[1],
                     linia, ktory);
  else if (Moje_feof(UchwytWejscia))
    UstawieniePowodu("input file %s: it ends after line %u, before header line %d (three \"#\" lines come first)",
                     Sloty[1], linia, ktory);
  else
    UstawieniePowodu("input file %s, line %u: longer than 255 characters", Sloty[1], linia);
  DopisanieDoPowodu("%s", UwagaOKoncachLinii(Sloty[1]));
}

// The register's number from the first header line of the input file.
void OdczytanieNumeruKasy() {
  char linia[RozmiarNapisu], pole[RozmiarNapisu];
  uint8_t zlaLinia = 0;
  if (!OdczytanoZPlikuLinieNaglowka(UchwytWejscia, linia, &zlaLinia)) {
    KodWyniku = BrakNaglowkaWejscia(zlaLinia);
    PowodNaglowkaWejscia(zlaLinia, 1);
    return;
  }
  OczyszczenieNapisu(linia);
  uint8_t numer = 0;
  if (!NapisZawieraDana(linia, 1, pole) || !PoprawnaLiczbaTypuByte(pole, &numer)) {
    KodWyniku = Wynik::NiepoprawnyFormatWe;
    UstawieniePowodu("input file %s, line %u: the register's number \"%s\" in the first header line is not a number",
                     Sloty[1], PrzeczytaneLinie(UchwytWejscia), pole);
    DopisanieDoPowodu("%s", UwagaOKoncachLinii(Sloty[1]));
    return;
  }
  if (numer < 1 || numer > 99) {
    KodWyniku = Wynik::NrKasyPozaZakresem;
    UstawieniePowodu("input file %s, line %u: the register's number %u is not within 1 ... 99", Sloty[1],
                     PrzeczytaneLinie(UchwytWejscia), numer);
    return;
  }
  NumerKasy = numer;
}

void PominiecieNaglowkowWejscia() {
  char linia[RozmiarNapisu];
  uint8_t zlaLinia = 0;
  for (int i = 0; i < 2; ++i) {
    if (!OdczytanoZPlikuLinieNaglowka(UchwytWejscia, linia, &zlaLinia)) {
      KodWyniku = BrakNaglowkaWejscia(zlaLinia);
      PowodNaglowkaWejscia(zlaLinia, i + 2);
      return;
    }
  }
}

// Steps 8 and 9: the device's type and number when the profile asks for them.
void OdczytanieUrzadzenia() {
  if (OdczytTypuNaStarcie) {
    OdczytanieTypuUrzadzenia();
    if (KodWyniku != Wynik::Sukces) {
      errno = 0;
      if (UzywaPlikuWyjscia && !ZapisanoDoPlikuNaglowek(UchwytPlikuWyjscia)) {
        KodWyniku = Wynik::BladZapisuWy;
        UstawieniePowodu("the output file %s: its header cannot be written: %s", Sloty[2], PowodZapisu(errno));
      }
      return;
    }
  }
  if (!OdczytNumeruNaStarcie) return;
  OdczytanieNumeruUrzadzenia();
  if (KodWyniku != Wynik::Sukces) return;
  // Only a device identified in this run has a line for the buffer file: without its
  // type and identifier the line would be one that every later look-up refuses.
  uint8_t typ = DaneUrzadzenia.typ;
  if (OdczytTypuNaStarcie && !UrzadzenieZnalezioneWBuforze && !TypWGrupie(typ, 5) && !TypWGrupie(typ, 6) &&
      !DopisanieUrzadzeniaDoBufora())
    return;
  if (WeryfikacjaNumeru && SygnalizowanieBleduWeryfikacji && DaneUrzadzenia.numer != NumerKasy) {
    KodWyniku = Wynik::KasaOInnymNumerze;
    UstawieniePowodu("the register on %s has the number %u, and the input file %s names register %u", OpisPortu(),
                     static_cast<unsigned>(DaneUrzadzenia.numer), Sloty[1], static_cast<unsigned>(NumerKasy));
  }
}

}  // namespace

void ZerowanieStanuSterownika() {
  // A driver resets once, before anything is open; a program that runs the framework
  // again (its tests) gets back files and a port that a run left open.
  for (int *uchwyt : {&UchwytWejscia, &UchwytPlikuWyjscia, &UchwytKonfiguracji, &UchwytRaportu, &UchwytBufora,
                      &UchwytUstawien}) {
    ZamknieciePliku(uchwyt);
    *uchwyt = -1;
  }
  ZerowanieStanuPortu();

  ZerowanieStanuPrzebiegu();
  for (char *tekst : TekstyNaglowka) ZerowanieNapisu(tekst);
  KodWyniku = Wynik::Sukces;
  ZerowaniePowodu();

  LiniaZakonczona = true;
  ZerowanieNapisu(KoniecLinii);
  std::strcpy(KoniecLinii, "\r\n");
  NadpisywanieWyjscia = false;
  WspoldzielenieWyjscia = WspoldzielenieBrak;
  NazwaPlikuWyjscia = nullptr;
  ZerowanieNapisu(NazwaWyjsciaDoOtwarcia);
  UstalenieSciezkiBufora();

  ZerowanieStanuWymiany();
  ZerowanieStanuRamkowego();
  ZerowanieStanuSerwera();
  ZerowanieStanuUrzadzenia();
  PostepKoniec();
}

void UstalenieNazwPlikow() {
  if (!SlotPodany(1)) {
    for (int i = 0; i < 5; ++i) ZlozenieSciezki(Sciezki[i], "", NazwyPlikowKonfiguracji[i]);
    return;
  }
  // "we;wy;ser" in slot 1 fills slots 1 to 3; slot 1 itself is cut last.
  const int slotUstawien = NumerSlotuUstawien();
  char czesc[RozmiarNapisu];
  for (int n = slotUstawien; n >= 1; --n)
    if (NapisZawieraDanaSrednikowa(Sloty[1], static_cast<uint8_t>(n), czesc)) std::memcpy(Sloty[n], czesc, RozmiarNapisu);

  if (!SlotPodany(slotUstawien)) {
    // Beside the program's own KONFIG.TXT, or else beside the input file.
    char katalog[RozmiarNapisu] = {};
    if (!MoznaOtworzycPlik(NazwyPlikowKonfiguracji[SciezkaKonfiguracji], TrybOdczyt)) KatalogSciezki(Sloty[1], katalog);
    for (int i = 0; i < 5; ++i) ZlozenieSciezki(Sciezki[i], katalog, NazwyPlikowKonfiguracji[i]);
  } else {
    OdczytanieUstawien(Sloty[slotUstawien]);
    if (KodWyniku != Wynik::Sukces) return;
  }
  std::memcpy(NazwyZastrzezone, Sciezki, sizeof Sciezki);
  UstalenieSciezkiBufora();
}

void StartSterownika() {
  if (KodWyniku != Wynik::Sukces) return;
  ZamianaNaNazweDoOtwarcia(Sloty[2], NazwaWyjsciaDoOtwarcia);
  NazwaPlikuWyjscia = UzywaPlikuWyjscia ? NazwaWyjsciaDoOtwarcia : nullptr;
  SprawdzenieNazw();
  if (KodWyniku == Wynik::Sukces) OtwarciePlikow();
  if (KodWyniku == Wynik::Sukces) OdczytanieNumeruKasy();
  if (KodWyniku == Wynik::Sukces) OdczytanieLiniiKonfiguracji();
  if (KodWyniku == Wynik::Sukces) PominiecieNaglowkowWejscia();
  if (KodWyniku != Wynik::Sukces) return;
  OtwarciePortu();
  if (!PortOtwarty) {
    KodWyniku = Wynik::PortKasyNieOtwarty;
    UstawieniePowodu("%s", PowodPortu());
    return;
  }
  ZgloszenieDostepnosci();
  if (KodWyniku == Wynik::Sukces) OdczytanieUrzadzenia();
}
