// Device identification: what the register says it is, its family and generation,
// and the one-line description that header text 2 carries. The buffer file of known
// devices is in urzadzenie_bufor.cpp.
#include "driver/urzadzenie.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/powod.h"
#include "driver/stanprzebiegu.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

TDaneUrzadzenia DaneUrzadzenia;
bool LiczbaRekordowWOpisie = false;
bool SygnalizowanieBleduWeryfikacji = true;
bool UrzadzenieZnalezioneWBuforze = false;
const char *const LiczbaRekordowNieustalonaTekst = "?????";

namespace {

// Commands of identification and their answer lengths (ACK included).
constexpr uint8_t RozkazTyp = 0xFE, DlTyp = 4;
constexpr uint8_t RozkazTypPoNak = 0xFF, DlTypPoNak = 2;
constexpr uint8_t RozkazWersjaPoNak = 0x5B, DlWersjaPoNak = 2;
constexpr uint8_t RozkazIdentyfikator = 0x71;
constexpr uint8_t RozkazNumer = 0xC0, DlNumer = 3;
// Probes of one article number for the record count.
constexpr uint8_t RozkazRekord = 0xAC, DlRekordOdp = 1, DlRekordDane = 2, DlRekordReplika = 36;
// Probes the record count search makes at most (see WyszukanieLiczbyRekordow).
constexpr int NajwiecejProb = 18;
constexpr uint8_t RozkazProbaNumeru = 0xE6, DlProbaOdp = 1, DlProbaDane = 2, DlProbaReplika = 2;
constexpr uint32_t NajwyzszyNumerRekordu = 0xFFFF;

const char *const ZrodloUrzadzenie = "identyfikator odczytany z urzadzenia";
const char *const ZrodloUrzadzenieIPlik = "identyfikator odczytany z urzadzenia i pliku ";

bool TypNaLiscie(uint8_t typ, std::initializer_list<uint8_t> lista) {
  for (uint8_t t : lista)
    if (t == typ) return true;
  return false;
}

// The families, by the first matching row: rows 1 to 6 are the groups G1 to G6, rows 7
// and 8 the two types of G7, row 9 every other type.
const TRodzina Rodziny[] = {
    {"Sikora", 4, 40, false}, {"Wilga", 4, 40, false}, {"Sowa", 6, 18, false},
    {"Mewa", 5, 18, false},   {"Czapla", 0, 0, false}, {"Kania", 0, 0, false},
    {"Jerzyk", 6, 24, true},  {"Gil", 6, 24, true},    {"Zumra", 4, 40, false},
};

void Ustawienie(char *tekst, const char *wartosc) {
  ZerowanieNapisu(tekst);
  DopisanieTrzechNapisow(tekst, wartosc, "", "");
}

void UstawienieLiczby(char *tekst, const char *format, unsigned wartosc) {
  ZerowanieNapisu(tekst);
  std::snprintf(tekst, RozmiarNapisu, format, wartosc);
}

// How many identifier characters the register sends, and whether a space follows the
// third of them.
void DlugoscIdentyfikatora(const TDaneUrzadzenia &d, uint8_t &dlugosc, bool &spacja) {
  dlugosc = 11;
  spacja = false;
  if (!TypNowejGeneracji(d.typ)) return;
  if (TypNaLiscie(d.typ, {0x64, 0x65, 0x66}) && d.wersja == 1 && d.litera == 'A') {
    dlugosc = 12;
  } else if (d.typ != 0x72) {
    spacja = true;
  }
}

// One probe of the record count: 1 the number exists, 0 it lies past the end, -1 the
// exchange failed (its result stays).
int ProbaNumeruRekordu(uint32_t numer) {
  BuforRozkazu[0] = static_cast<uint8_t>(numer & 0xFF);
  BuforRozkazu[1] = static_cast<uint8_t>(numer >> 8);
  if (TypWGrupie(DaneUrzadzenia.typ, GrupaG5) || TypWGrupie(DaneUrzadzenia.typ, GrupaG6))
    WykonanieRozkazu(RozkazRekord, DlRekordOdp, DlRekordDane, DlRekordReplika);
  else
    WykonanieRozkazu(RozkazProbaNumeru, DlProbaOdp, DlProbaDane, DlProbaReplika);
  if (KodWyniku == Wynik::Sukces || KodWyniku == Wynik::BrakRekordu) {
    KodWyniku = Wynik::Sukces;
    return 1;
  }
  if (KodWyniku == Wynik::KoniecRekordow) {
    KodWyniku = Wynik::Sukces;
    return 0;
  }
  return -1;
}

void DopisanieKawalka(char *opis, const char *a, const char *b) {
  if (opis[0] != '\0') DopisanieZnaku(opis, ' ');
  DopisanieTrzechNapisow(opis, a, b, "");
}

// Header text 2: the description and where the identifier came from; a second field
// (the framed link's parameters) stays. Cut so that it is still written whole as a line.
void UstawienieTekstuNaglowka2() {
  char zachowane[RozmiarNapisu];
  NapisZawieraDana(TekstyNaglowka[2], 2, zachowane);
  char *tekst = TekstyNaglowka[2];
  ZerowanieNapisu(tekst);
  DopisanieDoNaglowka(tekst, DaneUrzadzenia.opis);
  DopisanieDoNaglowka(tekst, " (");
  DopisanieDoNaglowka(tekst, DaneUrzadzenia.zrodlo);
  DopisanieDoNaglowka(tekst, ")");
  if (zachowane[0] != '\0') {
    DopisanieDoNaglowka(tekst, "\t");
    DopisanieDoNaglowka(tekst, zachowane);
  }
}

}  // namespace

bool TypWGrupie(uint8_t typ, int grupa) {
  switch (grupa) {
    case GrupaG1: return TypNaLiscie(typ, {0x1C, 0x1F, 0x67, 0x68});
    case GrupaG2: return TypNaLiscie(typ, {0x16, 0x17, 0x1D, 0x20, 0x23, 0x26, 0x64, 0x65});
    case GrupaG3: return TypNaLiscie(typ, {0x2B, 0x66});
    case GrupaG4: return typ == 0x6B;
    case GrupaG5: return TypNaLiscie(typ, {0x27, 0x39, 0x6D, 0x6E, 0x77, 0x78});
    case GrupaG6: return TypNaLiscie(typ, {0x25, 0x3D});
    case GrupaG7: return TypNaLiscie(typ, {0x75, 0x76});
    default: return false;
  }
}

bool TypNowejGeneracji(uint8_t typ) { return typ > 99 && typ != 0x6F && typ != 0x70; }

const TRodzina &RodzinaTypu(uint8_t typ) {
  for (int grupa = GrupaG1; grupa <= GrupaG6; ++grupa)
    if (TypWGrupie(typ, grupa)) return Rodziny[grupa - 1];
  if (typ == 0x75) return Rodziny[6];
  if (typ == 0x76) return Rodziny[7];
  return Rodziny[8];
}

bool OdczytanieTypuIIdentyfikatora() {
  TDaneUrzadzenia &d = DaneUrzadzenia;
  WykonanieRozkazu(RozkazTyp, DlTyp, 0, 0);
  if (KodWyniku == Wynik::Sukces) {
    d.typ = BuforOdpowiedzi[0];
    d.wersja = BuforOdpowiedzi[1];
    d.litera = BuforOdpowiedzi[2];
  } else if (KodWyniku == Wynik::Nak) {
    // Older registers know neither the command nor the letter.
    KodWyniku = Wynik::Sukces;
    WykonanieRozkazu(RozkazTypPoNak, DlTypPoNak, 0, 0);
    if (KodWyniku != Wynik::Sukces) return false;
    d.typ = BuforOdpowiedzi[0];
    WykonanieRozkazu(RozkazWersjaPoNak, DlWersjaPoNak, 0, 0);
    if (KodWyniku != Wynik::Sukces) return false;
    d.wersja = static_cast<uint8_t>(BuforOdpowiedzi[0] >> 4);
    d.litera = 0;
  } else {
    return false;
  }
  // Commands of later exchanges depend on the type.
  TypUrzadzenia = d.typ;

  uint8_t dlugosc;
  bool spacja;
  DlugoscIdentyfikatora(d, dlugosc, spacja);
  WykonanieRozkazu(RozkazIdentyfikator, static_cast<uint8_t>(dlugosc + 1), 0, 0);
  if (KodWyniku != Wynik::Sukces) return false;

  UstawienieLiczby(d.typTekst, "%u", d.typ);
  UstawienieLiczby(d.wersjaTekst, "%02u", d.wersja);
  ZerowanieNapisu(d.literaTekst);
  DopisanieZnaku(d.literaTekst, static_cast<char>(d.litera));
  d.generacja = TypNowejGeneracji(d.typ) ? 2 : 1;
  Ustawienie(d.generacjaTekst, d.generacja == 2 ? "II" : "I");
  const TRodzina &rodzina = RodzinaTypu(d.typ);
  Ustawienie(d.rodzina, rodzina.nazwa);
  d.cechaA = rodzina.cechaA;
  d.cechaB = rodzina.cechaB;
  if (rodzina.krotkiIdentyfikator) {
    dlugosc = 9;
    spacja = false;
  }

  ZerowanieNapisu(d.identyfikator);
  for (uint8_t i = 0; i < dlugosc; ++i) {
    if (spacja && i == 3) DopisanieZnaku(d.identyfikator, ' ');
    // Written into the buffer file as a field: no byte of it may split the line.
    DopisanieZnaku(d.identyfikator, ZnakPola(static_cast<char>(BuforOdpowiedzi[i])));
  }
  return true;
}

void ZlozenieOpisuUrzadzenia(char *opis, uint8_t typ, const char *rodzina,
                             const char *liczbaTekst, const char *generacjaTekst,
                             const char *wersjaTekst) {
  ZlozenieOpisu(opis, typ, rodzina, liczbaTekst, generacjaTekst, wersjaTekst, LiczbaRekordowWOpisie);
}

void ZlozenieOpisu(char *opis, uint8_t typ, const char *rodzina, const char *liczbaTekst,
                   const char *generacjaTekst, const char *wersjaTekst, bool zLiczba) {
  ZerowanieNapisu(opis);
  if (rodzina[0] != '\0') DopisanieKawalka(opis, rodzina, "");
  if (zLiczba && liczbaTekst[0] != '\0') DopisanieKawalka(opis, liczbaTekst, " PLU");
  const bool bezGeneracji = TypWGrupie(typ, GrupaG5) || TypWGrupie(typ, GrupaG6) ||
                            TypWGrupie(typ, GrupaG7);
  if (!bezGeneracji && generacjaTekst[0] != '\0') DopisanieKawalka(opis, generacjaTekst, " gen.");
  if (wersjaTekst[0] != '\0') DopisanieKawalka(opis, "ver. ", wersjaTekst);
}

bool WyszukanieLiczbyRekordow(uint32_t *liczba) {
  // Bisection for the highest existing number; `dolna` exists once it has been probed.
  // A register that contradicts itself (a number past the end at or below one found
  // present, or present at or above one found past the end) would keep the bisection
  // going for ever: its answers are wrong (23), and no count is guessed, since a count
  // goes into the buffer file for good. A consistent register needs at most 18 probes
  // (0xFFFF, sixteen halvings and the lower bound probed once more); more end the
  // search the same way.
  uint32_t dolna = 1, gorna = NajwyzszyNumerRekordu, proba = NajwyzszyNumerRekordu;
  bool dolnaSprawdzona = false, gornaSprawdzona = false;
  for (int proby = 1;; ++proby) {
    if (proby > NajwiecejProb) {
      KodWyniku = Wynik::NiepoprawnaOdpowiedz;
      UstawieniePowodu("the register on %s: the search for its record count did not end in %d probes", OpisPortu(),
                       NajwiecejProb);
      return false;
    }
    const int wynik = ProbaNumeruRekordu(proba);
    if (wynik < 0) return false;
    const bool sprzecznosc = wynik == 0 ? dolnaSprawdzona && proba <= dolna : gornaSprawdzona && proba >= gorna;
    if (sprzecznosc) {
      KodWyniku = Wynik::NiepoprawnaOdpowiedz;
      UstawieniePowodu("the register on %s contradicts itself: article %u is %s, against its earlier answers",
                       OpisPortu(), proba, wynik == 0 ? "past the end" : "present");
      return false;
    }
    if (wynik == 0) {
      if (proba == 1) {
        *liczba = 0;
        return true;
      }
      gorna = proba;
      gornaSprawdzona = true;
    } else {
      dolna = proba;
      dolnaSprawdzona = true;
      if (gorna - dolna <= 1) {
        *liczba = dolna;
        return true;
      }
    }
    proba = dolna + (gorna - dolna) / 2;
  }
}

bool OdczytanieTypuUrzadzenia() {
  TDaneUrzadzenia &d = DaneUrzadzenia;
  UrzadzenieZnalezioneWBuforze = false;
  if (!OdczytanieTypuIIdentyfikatora()) return false;

  const bool znalezione = WyszukanieUrzadzeniaWBuforze();
  if (KodWyniku != Wynik::Sukces) return false;
  UrzadzenieZnalezioneWBuforze = znalezione;
  if (znalezione) {
    Ustawienie(d.zrodlo, ZrodloUrzadzenieIPlik);
    DopisanieTrzechNapisow(d.zrodlo, Sciezki[SciezkaBufora], "", "");
  } else {
    Ustawienie(d.zrodlo, ZrodloUrzadzenie);
    d.liczbaRekordow = LiczbaRekordowNieustalona;
    if (LiczbaRekordowWOpisie && !WyszukanieLiczbyRekordow(&d.liczbaRekordow)) return false;
  }
  if (LiczbaRekordowWOpisie)
    UstawienieLiczby(d.liczbaTekst, "%u", d.liczbaRekordow);
  else
    Ustawienie(d.liczbaTekst, LiczbaRekordowNieustalonaTekst);
  ZlozenieOpisuUrzadzenia(d.opis, d.typ, d.rodzina, d.liczbaTekst, d.generacjaTekst,
                          d.wersjaTekst);

  // With the number read at start-up, start-up appends once it has the number.
  if (!znalezione && !OdczytNumeruNaStarcie && !TypWGrupie(d.typ, GrupaG5) &&
      !TypWGrupie(d.typ, GrupaG6) && !DopisanieUrzadzeniaDoBufora())
    return false;

  UstawienieTekstuNaglowka2();
  errno = 0;
  if (UzywaPlikuWyjscia && !ZapisanoDoPlikuNaglowek(UchwytPlikuWyjscia)) {
    KodWyniku = Wynik::BladZapisuWy;
    UstawieniePowodu("the output file %s: its header cannot be written: %s", Sloty[2], PowodZapisu(errno));
    return false;
  }
  return true;
}

bool OdczytanieNumeruUrzadzenia() {
  TDaneUrzadzenia &d = DaneUrzadzenia;
  WykonanieRozkazu(RozkazNumer, DlNumer, 0, 0);
  if (KodWyniku != Wynik::Sukces) return false;
  ZerowanieNapisu(d.numerTekst);
  DopisanieZnaku(d.numerTekst, static_cast<char>(BuforOdpowiedzi[0]));
  DopisanieZnaku(d.numerTekst, static_cast<char>(BuforOdpowiedzi[1]));
  uint8_t numer = 0;
  d.numer = PoprawnaLiczbaTypuByte(d.numerTekst, &numer) ? numer : 0;
  return true;
}

void SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia(bool flag) { SygnalizowanieBleduWeryfikacji = flag; }

void ZerowanieSzczegolowychDanychOTypieUrzadzenia(TDaneUrzadzenia *dane) {
  if (dane) std::memset(dane, 0, sizeof *dane);
}

void ZerowanieStanuUrzadzenia() {
  ZerowanieSzczegolowychDanychOTypieUrzadzenia(&DaneUrzadzenia);
  UrzadzenieZnalezioneWBuforze = false;
  LiczbaRekordowWOpisie = false;
  SygnalizowanieBleduWeryfikacji = true;
}
