#include "driver/rekordy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/postep.h"
#include "driver/powod.h"
#include "driver/raport.h"
#include "driver/urzadzenie.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "support/liczby.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

bool RekordZakonczylPrace = false;

namespace {

constexpr uint8_t RozkazRekordA = 0xAC;  // answer 1, data 2, reply 36
constexpr uint8_t RozkazRekord = 0x03;   // answer 0, data 2, reply 32 (G7), 33 or 31 (B)
constexpr uint8_t DlRepliki7 = 32, DlRepliki = 33, DlRepliki4 = 31;
constexpr uint8_t StatusNak = 0x15;
constexpr int CyfryNumeru = 5, CyfryKwoty = 13;

// The reply bytes of layout A after the status.
constexpr int NazwaA = 0, DlNazwyA = 19, GrupaA = 19, LiczbaA = 20, CyfraA = 21, NumerA = 22,
              FlagaA = 23, KwotaA = 24, CzterobajtowaA = 30, FlagaKoncowaA = 34, DlRekorduA = 35;
// The reply of the G7 types: name of 18, group and number in one byte, amount, the
// four-byte number, the next record number.
constexpr int DlNazwy7 = 18, GrupaINumer7 = 18, Kwota7 = 19, Czterobajtowa7 = 25, Nastepny7 = 29;
// Layout B.
constexpr int DlNazwyB = 20, KwotaB = 20, CzterobajtowaB = 26, NastepnyB = 30;

// Types of layout B whose reply has no next number and carries a number in the high
// half of the amount's top byte.
bool TypZLiczbaWKwocie(uint8_t typ) { return typ == 0x27 || typ == 0x39 || typ == 0x6D || typ == 0x6E; }

// Ends the run: its reason (a printf format and one number) said before the report.
void ZakonczenieZRaportem(uint8_t kod, const char *powod, uint32_t numer) {
  KodWyniku = kod;
  UstawieniePowodu(powod, numer);
  RaportKoncowy();
  RekordZakonczylPrace = true;
}

void DopisaniePola(char *linia, const char *pole) { DopisanieTrzechNapisow(linia, "\t", pole, ""); }

void DopisanieLiczby(char *linia, unsigned wartosc) {
  char tekst[16];
  std::snprintf(tekst, sizeof tekst, "%u", wartosc);
  DopisaniePola(linia, tekst);
}

// The name keeps its width: a byte that would split the line or its fields, or end the
// text, is written as a space.
void DopisanieNazwy(char *linia, const uint8_t *nazwa, int dlugosc) {
  DopisanieZnaku(linia, '\t');
  for (int i = 0; i < dlugosc; ++i) DopisanieZnaku(linia, ZnakPola(static_cast<char>(nazwa[i])));
}

// A six-byte number as decimal text without spaces, left-padded with "0" to `cyfry`.
void DopisanieSzesciobajtowej(char *linia, const uint8_t *liczba6, int cyfry) {
  char tekst[RozmiarNapisu] = {};
  LiczbaSzesciobajtowaDoTekstu(liczba6, tekst);
  char czyste[RozmiarNapisu] = {};
  for (const char *z = tekst; *z; ++z)
    if (*z != ' ') DopisanieZnaku(czyste, *z);
  for (int i = static_cast<int>(std::strlen(czyste)); i < cyfry; ++i) WstawienieZnakuNaPoczatek('0', czyste);
  DopisaniePola(linia, czyste);
}

void DopisanieCzterobajtowej(char *linia, const uint8_t *liczba4) {
  const uint8_t liczba6[6] = {liczba4[0], liczba4[1], liczba4[2], liczba4[3], 0, 0};
  DopisanieSzesciobajtowej(linia, liczba6, 0);
}

void PoczatekLinii(char *linia, uint32_t numer) {
  ZerowanieNapisu(linia);
  std::snprintf(linia, RozmiarNapisu, "%0*u", CyfryNumeru, numer);
}

uint32_t NumerZOdpowiedzi(int pozycja) {
  return static_cast<uint32_t>(BuforOdpowiedzi[pozycja]) |
         static_cast<uint32_t>(BuforOdpowiedzi[pozycja + 1]) << 8;
}

bool WZakresie(uint8_t wartosc, uint8_t od, uint8_t doWlacznie) { return wartosc >= od && wartosc <= doWlacznie; }

// After a failed exchange: a record the register does not have is passed over; any
// other failure names the article in its reason.
bool PominiecieBrakujacego(uint32_t numer) {
  if (KodWyniku == Wynik::BrakRekordu) KodWyniku = Wynik::Sukces;
  if (KodWyniku != Wynik::Sukces) PoprzedzeniePowodu("article %u: ", numer);
  return KodWyniku == Wynik::Sukces;
}

bool ZapisanieLinii(const char *linia, uint32_t numer) {
  errno = 0;
  if (!ZapisanoDoPlikuLinieDanych(UchwytPlikuWyjscia, linia)) {
    const int blad = errno;
    ZakonczenieZRaportem(Wynik::BladZapisuWy, "article %u: its line could not be written to the output file", numer);
    DopisanieDoPowodu(": %s", PowodZapisu(blad));
  }
  return KodWyniku == Wynik::Sukces;
}

}  // namespace

bool OdczytanieRekorduA(uint32_t &numer, uint32_t najnizszy, uint32_t najwyzszy) {
  RekordZakonczylPrace = false;
  const uint32_t n = numer;
  numer = n + 1;
  if (n < najnizszy || n > najwyzszy) return KodWyniku == Wynik::Sukces;
  PostepArtykul(n, najnizszy, najwyzszy);

  const uint8_t typ = DaneUrzadzenia.typ;
  const bool g7 = TypWGrupie(typ, GrupaG7);
  BuforRozkazu[0] = static_cast<uint8_t>(n & 0xFF);
  BuforRozkazu[1] = static_cast<uint8_t>(n >> 8 & 0xFF);
  if (g7)
    WykonanieRozkazu(RozkazRekord, 0, 2, DlRepliki7);
  else
    WykonanieRozkazu(RozkazRekordA, 1, 2, 36);
  if (KodWyniku != Wynik::Sukces) return PominiecieBrakujacego(n);

  uint8_t r[DlRekorduA];
  if (g7) {
    // Into layout A, with the fields the G7 types do not have set to valid values.
    std::memcpy(r + NazwaA, BuforOdpowiedzi, DlNazwy7);
    r[DlNazwy7] = ' ';
    r[GrupaA] = static_cast<uint8_t>(BuforOdpowiedzi[GrupaINumer7] >> 4);
    r[LiczbaA] = static_cast<uint8_t>(BuforOdpowiedzi[GrupaINumer7] & 0x0F);
    r[CyfraA] = 3;
    r[NumerA] = 1;
    r[FlagaA] = 0;
    std::memcpy(r + KwotaA, BuforOdpowiedzi + Kwota7, 6);
    std::memcpy(r + CzterobajtowaA, BuforOdpowiedzi + Czterobajtowa7, 4);
    r[FlagaKoncowaA] = 0;
    numer = NumerZOdpowiedzi(Nastepny7);
  } else {
    std::memcpy(r, BuforOdpowiedzi, DlRekorduA);
  }

  const uint8_t najwyzszaGrupa = (typ == 0x6F || typ == 0x70) ? 9 : 7;
  if (!WZakresie(r[GrupaA], 1, najwyzszaGrupa) || !WZakresie(r[LiczbaA], 1, 99) ||
      !WZakresie(r[CyfraA], 0, 3) || !WZakresie(r[NumerA], 1, 16) || r[FlagaA] > 1 ||
      r[FlagaKoncowaA] > 1) {
    ZakonczenieZRaportem(Wynik::NiepoprawnaOdpowiedz,
                         "article %u: the register's record holds a value out of its range (group, "
                         "department, rate, unit or a flag)",
                         n);
    return false;
  }

  char linia[RozmiarNapisu];
  PoczatekLinii(linia, n);
  DopisanieNazwy(linia, r + NazwaA, g7 ? DlNazwy7 : DlNazwyA);
  DopisanieLiczby(linia, r[GrupaA]);
  DopisanieLiczby(linia, r[LiczbaA]);
  if (!g7) {
    DopisanieLiczby(linia, r[CyfraA]);
    DopisanieLiczby(linia, r[NumerA]);
    DopisanieLiczby(linia, r[FlagaA]);
  }
  DopisanieSzesciobajtowej(linia, r + KwotaA, CyfryKwoty);
  DopisanieCzterobajtowej(linia, r + CzterobajtowaA);
  if (!g7) DopisanieLiczby(linia, r[FlagaKoncowaA]);
  return ZapisanieLinii(linia, n);
}

bool OdczytanieRekorduB(uint32_t &numer, uint32_t najnizszy, uint32_t najwyzszy) {
  RekordZakonczylPrace = false;
  const uint32_t n = numer;
  numer = n + 1;
  if (n < najnizszy || n > najwyzszy) return KodWyniku == Wynik::Sukces;
  PostepArtykul(n, najnizszy, najwyzszy);

  const uint8_t typ = DaneUrzadzenia.typ;
  const bool liczbaWKwocie = TypZLiczbaWKwocie(typ);
  BuforRozkazu[0] = static_cast<uint8_t>(n & 0xFF);
  BuforRozkazu[1] = static_cast<uint8_t>(n >> 8 & 0xFF);
  WykonanieRozkazu(RozkazRekord, 0, 2, liczbaWKwocie ? DlRepliki4 : DlRepliki);
  if (KodWyniku != Wynik::Sukces) {
    // The status byte stays in the answer buffer: a NAK there is the register's refusal.
    if (KodWyniku == Wynik::NiepoprawnaOdpowiedz && BuforOdpowiedzi[0] == StatusNak &&
        !TypWGrupie(typ, GrupaG5))
      KodWyniku = Wynik::Nak;
    return PominiecieBrakujacego(n);
  }

  uint8_t kwota[6];
  std::memcpy(kwota, BuforOdpowiedzi + KwotaB, 6);
  char linia[RozmiarNapisu];
  PoczatekLinii(linia, n);
  DopisanieNazwy(linia, BuforOdpowiedzi, DlNazwyB);
  if (liczbaWKwocie) {
    DopisanieLiczby(linia, (kwota[5] >> 4) + 1u);
    kwota[5] &= 0x0F;
  } else {
    numer = NumerZOdpowiedzi(NastepnyB);
  }
  DopisanieSzesciobajtowej(linia, kwota, CyfryKwoty);
  DopisanieCzterobajtowej(linia, BuforOdpowiedzi + CzterobajtowaB);
  return ZapisanieLinii(linia, n);
}

bool ZapisanieBleduRekordu(uint32_t numer, uint8_t &blad) {
  switch (KodWyniku) {
    case Wynik::BladKasy(100):
    case Wynik::BladKasy(109):
    case Wynik::BladKasy(121):
    case Wynik::StatusDodatkowy:
    case Wynik::BladKasy(123):
    case Wynik::BladKasy(124):
    case Wynik::BladKasy(125):
    case Wynik::BladKasy(126):
    case Wynik::BladKasy(127):
    case Wynik::BladKasy(132):
      break;
    default: return KodWyniku == Wynik::Sukces;
  }
  blad = KodWyniku;
  KodWyniku = Wynik::Sukces;
  Zawiadomienie("article %u: the register reports error %u (status %u); its line holds the error", numer, blad,
                blad - 100u);
  char linia[RozmiarNapisu];
  PoczatekLinii(linia, numer);
  DopisanieLiczby(linia, blad);
  errno = 0;
  if (!ZapisanoDoPlikuLinieDanych(UchwytPlikuWyjscia, linia)) {
    KodWyniku = Wynik::BladZapisuWy;
    UstawieniePowodu("article %u: its error line could not be written to the output file: %s", numer,
                     PowodZapisu(errno));
  }
  return KodWyniku == Wynik::Sukces;
}
