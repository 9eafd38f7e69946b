// The card data file: three "#" lines, the network number and the sixteen records as
// "$" lines, read and written through the line files.
#include "editor/plikdanych.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "editor/komunikaty.h"
#include "editor/stan.h"
#include "platform/savefile/savefile.h"
#include "support/kodywyniku.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

namespace {

constexpr int8_t BrakPlikuDanych = Wynik::BladOtwarciaWe;
constexpr int8_t BladZapisuPliku = Wynik::BladOtwarciaWy;
constexpr int8_t ZlyUkladPliku = Wynik::NiepoprawnyFormatWe;
constexpr int8_t ZleDanePliku = Wynik::NiepoprawneDaneWe;

constexpr int LiniiNaglowka = 3;

bool Niepowodzenie(int &plik, int8_t kod) {
  KodBledu = NumerBledu(kod);
  ZamknieciePliku(&plik);
  return false;
}

// The leading integer of a text as atol reads it (white space, a sign, digits, the rest
// ignored), held at the limits of long long instead of overflowing.
long long WiodacaLiczba(const char *s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool ujemna = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long long wartosc = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    int cyfra = *s - '0';
    if (wartosc > (LLONG_MAX - cyfra) / 10) return ujemna ? -LLONG_MAX : LLONG_MAX;
    wartosc = wartosc * 10 + cyfra;
  }
  return ujemna ? -wartosc : wartosc;
}

bool SameCyfry(const char *s) {
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

bool ZapisanieLinii(int plik) {
  if (!ZapisanieNaglowkaPliku(plik)) return false;
  if (!ZapisanoDoPlikuLinieDanych(plik, NrSieciTekst)) return false;
  for (int i = 0; i < LiczbaRekordow; ++i) {
    char linia[RozmiarNapisu];
    std::snprintf(linia, sizeof linia, "%d\t%.*s", i + 1, DlugoscRekordu, Rekordy[i]);
    if (!ZapisanoDoPlikuLinieDanych(plik, linia)) return false;
  }
  return true;
}

}  // namespace

bool WczytanieDanychZPliku(const char *nazwaPliku) {
  KodBledu = NumerBledu(Wynik::Sukces);
  int plik = -1;
  if (!OtwartoPlik(&plik, nazwaPliku, TrybOdczyt)) return Niepowodzenie(plik, BrakPlikuDanych);

  char linia[RozmiarNapisu];
  char pole[RozmiarNapisu];
  uint8_t zlaLinia = 0;
  for (int i = 0; i < LiniiNaglowka; ++i)
    if (!OdczytanoZPlikuKonkretnaLinie(plik, ZnakNaglowka, linia, &zlaLinia)) return Niepowodzenie(plik, ZlyUkladPliku);

  // The network number.
  if (!OdczytanoZPlikuLinieDanych(plik, linia, &zlaLinia)) return Niepowodzenie(plik, ZlyUkladPliku);
  if (!NapisZawieraDana(linia, 1, pole)) return Niepowodzenie(plik, ZleDanePliku);
  long long nrSieci = WiodacaLiczba(pole);
  if (!(nrSieci >= 1 && nrSieci <= 15) && !NapisyRowne(pole, "0")) return Niepowodzenie(plik, ZleDanePliku);
  // A CR among the kept characters could not be written back: before the line's end it
  // reads as part of it. Such a line is a damaged file, not a text to keep.
  if (pole[0] == '\r' || pole[1] == '\r') return Niepowodzenie(plik, ZleDanePliku);
  NrSieciTekst[0] = pole[0];
  NrSieciTekst[1] = pole[1];
  NrSieciTekst[2] = '\0';
  // The first two characters are kept as they stand, so that a field that is no number
  // ("5x") is shown to the user when the window converts it. But where they read as
  // another number than the one accepted, the window would show that other number
  // without a word (leading zeros: "007" as "00"), and the file saved from it would be
  // refused (blanks: "  7" as "  "): the accepted number goes in decimal.
  if (WiodacaLiczba(NrSieciTekst) != nrSieci)
    std::snprintf(NrSieciTekst, sizeof NrSieciTekst, "%d", static_cast<int>(nrSieci));

  // The records, numbered from 1. A line without the number or without the record
  // leaves that record as it was.
  for (int n = 1; n <= LiczbaRekordow; ++n) {
    if (!OdczytanoZPlikuLinieDanych(plik, linia, &zlaLinia)) return Niepowodzenie(plik, ZlyUkladPliku);
    if (!NapisZawieraDana(linia, 1, pole)) continue;
    if (WiodacaLiczba(pole) != n) return Niepowodzenie(plik, ZlyUkladPliku);
    if (!NapisZawieraDana(linia, 2, pole)) continue;
    if (std::strlen(pole) != DlugoscRekordu) return Niepowodzenie(plik, ZlyUkladPliku);
    if (!SameCyfry(pole)) return Niepowodzenie(plik, ZleDanePliku);
    std::memcpy(Rekordy[n - 1], pole, DlugoscRekordu + 1);
  }
  ZamknieciePliku(&plik);
  return true;
}

bool ZapisanieDanychDoOtwartegoPliku(int plik) { return ZapisanieLinii(plik); }

bool ZapisanieNaglowkaPliku(int plik) {
  const char naglowek[] = {ZnakNaglowka, '\0'};
  for (int i = 0; i < LiniiNaglowka; ++i)
    if (!ZapisanoDoPlikuLinie(plik, naglowek)) return false;
  return true;
}

// The file is replaced whole (platform/savefile/savefile.h): the twenty lines go to a new file
// beside it, which reaches the disk and then takes the old file's name in one rename.
// Whatever fails, the old file stays as it was, so the copy of the last verified card
// survives a full disk or a crash part-way. A file that cannot be renamed over (its
// directory is not writable, or it has other names) is rewritten in place instead, once
// all twenty lines are ready.
bool ZapisanieDanychDoPliku(const char *nazwaPliku) {
  KodBledu = NumerBledu(Wynik::Sukces);
  int plik = -1;
  if (!nazwaPliku || !nazwaPliku[0]) return Niepowodzenie(plik, BladZapisuPliku);
  platform::SaveFile nowy(nazwaPliku);
  if (!nowy.Open() || !ZapisanieLinii(nowy.Fd()) || !nowy.Commit())
    return Niepowodzenie(plik, BladZapisuPliku);
  return true;
}
