// Driver start-up: the reset, the names of the files, the settings file and the start
// sequence up to the register's port and the AVAILABLE report. The register's line of
// the configuration file is read in start_konfiguracja.cpp.
#include "driver/start.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "driver/lacze.h"
#include "driver/nazwy.h"
#include "driver/postep.h"
#include "driver/ramkowe.h"
#include "driver/serwer.h"
#include "driver/start_wew.h"
#include "driver/urzadzenie.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "morvidt.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

char Sloty[4][256];
bool UzywaPlikuWyjscia = false;
bool OdczytTypuNaStarcie = false;
bool OdczytNumeruNaStarcie = false;
bool WeryfikacjaNumeru = false;
char Sciezki[5][256];
char NazwyZastrzezone[5][256];
const char *const NazwyPlikowKonfiguracji[5] = {"KONFIG.TXT", "RAPORT.TXT", "KOMENT.TXT", "MODKONF.TXT",
                                                "ECRTBUF.TXT"};
int UchwytWejscia = -1, UchwytKonfiguracji = -1, UchwytRaportu = -1, UchwytBufora = -1,
    UchwytUstawien = -1;
bool NazywaniePlikuWRaporcie = true;
uint8_t NumerKasy = 0;
unsigned NumerPortu = 1;
uint32_t PredkoscLinii = 9600;
uint8_t RodzajMultipleksera = 0;
uint8_t KanalLinii = 1;
char OpisUrzadzenia[256];
bool PortOtwarty = false;
bool PortPozostawiacOtwarty = false;
const char *const WersjaSterownika = "WIN 8.53";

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
// input or the output would be emptied or mistaken for data.
bool NazwaZastrzezona(const char *nazwa) {
  for (const char *zastrzezona : NazwyZastrzezone)
    if (zastrzezona[0] && (RowneBezWielkosciLiter(nazwa, zastrzezona) || JedenPlik(nazwa, zastrzezona, true)))
      return true;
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

// Reads the settings file into the paths, the server link's settings and the line end.
// Lines 1 to 13 are required; line 14 (the output share mode) may be missing at the end
// of the file. Leaves 54 when the file cannot be opened or a line is missing or invalid;
// the lines before the bad one have then been taken, the line end has not.
void OdczytanieUstawien(const char *nazwa) {
  KodWyniku = Wynik::BladUstawien;
  if (!OtwartoPlik(&UchwytUstawien, TNazwaDoOtwarcia(nazwa), TrybOdczyt)) return;
  char linia[RozmiarNapisu], pole[RozmiarNapisu], koniecLinii[RozmiarNapisu];
  uint8_t zlaLinia = 0;
  auto nastepnePole = [&]() {
    return OdczytanoZPlikuLinieDanych(UchwytUstawien, linia, &zlaLinia) && NapisZawieraDana(linia, 1, pole);
  };
  if (!nastepnePole() || !PoprawnyKoniecLinii(pole, koniecLinii)) return;
  for (char *sciezka : Sciezki) {
    if (!nastepnePole()) return;
    std::memcpy(sciezka, pole, RozmiarNapisu);
  }
  if (!nastepnePole() || !PoprawnyNumerKomunikatu(pole, &NumerKomunikatuUstawien, &IdSterownikaUstawien)) return;
  if (!nastepnePole() || !PoprawnyPrzelacznik(pole, &SladWlaczony)) return;
  if (!nastepnePole() || !PoprawnyPrzelacznik(pole, &StartWstrzymany)) return;
  if (!nastepnePole() || !PoprawnyPrzelacznik(pole, &NazywaniePlikuWRaporcie)) return;
  for (uint32_t *interwal : {&InterwalLicznika, &InterwalLinii, &InterwalLiniiWyjscia})
    if (!nastepnePole() || !PoprawnyInterwal(pole, interwal)) return;

  WspoldzielenieWyjscia = WspoldzielenieBrak;
  if (OdczytanoZPlikuLinieDanych(UchwytUstawien, linia, &zlaLinia)) {
    uint32_t tryb = 0;
    if (!NapisZawieraDana(linia, 1, pole) ||
        !PoprawnaLiczbaZPodanegoZakresu(pole, WspoldzielenieBrak, WspoldzielenieCalkowite, &tryb))
      return;
    WspoldzielenieWyjscia = static_cast<uint8_t>(tryb);
  } else if (zlaLinia || !Moje_feof(UchwytUstawien)) {
    // A line of another kind, or an over-long line: the line is there, but wrong.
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
  } else if (NazwaZastrzezona(Sloty[1])) {
    KodWyniku = Wynik::ZastrzezonaNazwaWe;
  } else if (UzywaPlikuWyjscia) {
    if (!SlotPodany(2))
      KodWyniku = Wynik::BrakNazwyWy;
    else if (NazwaZastrzezona(Sloty[2]))
      KodWyniku = Wynik::ZastrzezonaNazwaWy;
    else if (NapisyRowne(Sloty[1], Sloty[2]) || JedenPlik(Sloty[1], Sloty[2], false))
      KodWyniku = Wynik::JednakoweNazwyWeWy;
  }
}

void OtwarciePlikow() {
  if (!OtwartoPlik(&UchwytWejscia, TNazwaDoOtwarcia(Sloty[1]), TrybOdczyt)) {
    KodWyniku = Wynik::BladOtwarciaWe;
    return;
  }
  if (!OtwartoPlik(&UchwytKonfiguracji, TNazwaDoOtwarcia(Sciezki[SciezkaKonfiguracji]), TrybOdczyt)) {
    KodWyniku = Wynik::BladOtwarciaKonf;
    return;
  }
  if (UzywaPlikuWyjscia) {
    uint8_t tryb = NadpisywanieWyjscia ? TrybNowy : TrybDopisanie;
    if (!MoznaOtworzycPlik(NazwaWyjsciaDoOtwarcia, tryb) ||
        !OtwartoPlik(&UchwytPlikuWyjscia, NazwaWyjsciaDoOtwarcia, tryb)) {
      KodWyniku = Wynik::BladOtwarciaWy;
      return;
    }
  }
  if (!OtwartoPlik(&UchwytRaportu, TNazwaDoOtwarcia(Sciezki[SciezkaRaportu]), TrybNowy))
    KodWyniku = Wynik::BladOtwarciaRap;
}

// The register's number from the first header line of the input file.
void OdczytanieNumeruKasy() {
  char linia[RozmiarNapisu], pole[RozmiarNapisu];
  uint8_t zlaLinia = 0;
  if (!OdczytanoZPlikuLinieNaglowka(UchwytWejscia, linia, &zlaLinia)) {
    KodWyniku = BrakNaglowkaWejscia(zlaLinia);
    return;
  }
  OczyszczenieNapisu(linia);
  uint8_t numer = 0;
  if (!NapisZawieraDana(linia, 1, pole) || !PoprawnaLiczbaTypuByte(pole, &numer)) {
    KodWyniku = Wynik::NiepoprawnyFormatWe;
    return;
  }
  if (numer < 1 || numer > 99) {
    KodWyniku = Wynik::NrKasyPozaZakresem;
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
      return;
    }
  }
}

// Steps 8 and 9: the device's type and number when the profile asks for them.
void OdczytanieUrzadzenia() {
  if (OdczytTypuNaStarcie) {
    OdczytanieTypuUrzadzenia();
    if (KodWyniku != Wynik::Sukces) {
      if (UzywaPlikuWyjscia && !ZapisanoDoPlikuNaglowek(UchwytPlikuWyjscia)) KodWyniku = Wynik::BladZapisuWy;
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
  if (WeryfikacjaNumeru && SygnalizowanieBleduWeryfikacji && DaneUrzadzenia.numer != NumerKasy)
    KodWyniku = Wynik::KasaOInnymNumerze;
}

}  // namespace

int NumerSlotuUstawien() { return UzywaPlikuWyjscia ? 3 : 2; }

void DataICzas(char *data, char *czas) {
  std::time_t teraz = std::time(nullptr);
  std::tm t{};
  localtime_r(&teraz, &t);
  // Each figure kept to its digits keeps both texts within their buffers whatever the clock says.
  auto cyfry = [](int v, unsigned modul) { return static_cast<unsigned>(v < 0 ? 0 : v) % modul; };
  std::snprintf(data, 11, "%04u.%02u.%02u", cyfry(t.tm_year + 1900, 10000), cyfry(t.tm_mon + 1, 100), cyfry(t.tm_mday, 100));
  std::snprintf(czas, 6, "%02u:%02u", cyfry(t.tm_hour, 100), cyfry(t.tm_min, 100));
}

void DopisanieDoNaglowka(char *tekst, const char *czesc) {
  size_t n = strnlen(tekst, NajdluzszyTekstNaglowka);
  size_t m = std::strlen(czesc);
  if (m > NajdluzszyTekstNaglowka - n) m = NajdluzszyTekstNaglowka - n;
  std::memcpy(tekst + n, czesc, m);
  tekst[n + m] = '\0';
}

void ZerowanieStanuSterownika() {
  // A driver resets once, before anything is open; a program that runs the framework
  // again (its tests) gets back files and a port that a run left open.
  for (int *uchwyt : {&UchwytWejscia, &UchwytPlikuWyjscia, &UchwytKonfiguracji, &UchwytRaportu, &UchwytBufora,
                      &UchwytUstawien}) {
    ZamknieciePliku(uchwyt);
    *uchwyt = -1;
  }
  if (PortOtwarty) ZamkniecieLacza();
  PortOtwarty = PortPozostawiacOtwarty = false;

  for (char *slot : Sloty) ZerowanieNapisu(slot);
  for (char *tekst : TekstyNaglowka) ZerowanieNapisu(tekst);
  for (char *sciezka : Sciezki) ZerowanieNapisu(sciezka);
  for (char *nazwa : NazwyZastrzezone) ZerowanieNapisu(nazwa);
  ZerowanieNapisu(OpisUrzadzenia);
  KodWyniku = Wynik::Sukces;
  UzywaPlikuWyjscia = OdczytTypuNaStarcie = OdczytNumeruNaStarcie = WeryfikacjaNumeru = false;
  NazywaniePlikuWRaporcie = true;
  NumerKasy = 0;
  NumerPortu = 1;
  PredkoscLinii = 9600;
  RodzajMultipleksera = 0;
  KanalLinii = 1;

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
    return;
  }
  ZgloszenieDostepnosci();
  if (KodWyniku == Wynik::Sukces) OdczytanieUrzadzenia();
}

void OtwarciePortu() {
  if (PortOtwarty && PortPozostawiacOtwarty) return;
  ZwolnieniePortu();
  PortOtwarty = OtwarcieLacza(NumerPortu, PredkoscLinii);
}

void ZwolnieniePortu() {
  if (PortOtwarty && !PortPozostawiacOtwarty) {
    ZamkniecieLacza();
    PortOtwarty = false;
  }
}

void UstawieniePozostawiacOtwartyPortSzeregowy(bool flag) {
  PortPozostawiacOtwarty = flag;
  ZwolnieniePortu();
}
