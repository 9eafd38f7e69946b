// The card data file: three "#" lines, the network number and the sixteen records as
// "$" lines, read and written through the line files.
#include "editor/plikdanych.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/komunikaty.h"
#include "editor/stan.h"
#include "support/kodywyniku.h"
#include "support/napisy.h"
#include "support/plikiliniowe.h"

namespace {

constexpr int8_t kBrakPlikuDanych = Wynik::BladOtwarciaWe;
constexpr int8_t kBladZapisuPliku = Wynik::BladOtwarciaWy;
constexpr int8_t kZlyUkladPliku = Wynik::NiepoprawnyFormatWe;
constexpr int8_t kZleDanePliku = Wynik::NiepoprawneDaneWe;

constexpr int kLiniiNaglowka = 3;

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

// The directory part of a path, for fsync after a rename ("." for a bare name).
std::string Katalog(const std::string &sciezka) {
  size_t ukosnik = sciezka.rfind('/');
  if (ukosnik == std::string::npos) return ".";
  if (ukosnik == 0) return "/";
  return sciezka.substr(0, ukosnik);
}

// Creates a new file of a name no other file has, beside the target: target + "." and
// six random letters. Created like any new file of the line files (0666 less the umask).
int NowyPlikObok(const std::string &cel, std::string &nazwa) {
  static const char kZnaki[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int proba = 0; proba < 100; ++proba) {
    unsigned char los[6];
    if (getrandom(los, sizeof los, 0) != static_cast<ssize_t>(sizeof los)) return -1;
    nazwa = cel + ".";
    for (unsigned char b : los) nazwa += kZnaki[b % (sizeof kZnaki - 1)];
    int fd = open(nazwa.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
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
  if (!OtwartoPlik(&plik, nazwaPliku, TrybOdczyt)) return Niepowodzenie(plik, kBrakPlikuDanych);

  char linia[RozmiarNapisu];
  char pole[RozmiarNapisu];
  uint8_t zlaLinia = 0;
  for (int i = 0; i < kLiniiNaglowka; ++i)
    if (!OdczytanoZPlikuKonkretnaLinie(plik, ZnakNaglowka, linia, &zlaLinia)) return Niepowodzenie(plik, kZlyUkladPliku);

  // The network number.
  if (!OdczytanoZPlikuLinieDanych(plik, linia, &zlaLinia)) return Niepowodzenie(plik, kZlyUkladPliku);
  if (!NapisZawieraDana(linia, 1, pole)) return Niepowodzenie(plik, kZleDanePliku);
  long long nrSieci = WiodacaLiczba(pole);
  if (!(nrSieci >= 1 && nrSieci <= 15) && !NapisyRowne(pole, "0")) return Niepowodzenie(plik, kZleDanePliku);
  NrSieciTekst[0] = pole[0];
  NrSieciTekst[1] = pole[1];
  NrSieciTekst[2] = '\0';

  // The records, numbered from 1. A line without the number or without the record
  // leaves that record as it was.
  for (int n = 1; n <= LiczbaRekordow; ++n) {
    if (!OdczytanoZPlikuLinieDanych(plik, linia, &zlaLinia)) return Niepowodzenie(plik, kZlyUkladPliku);
    if (!NapisZawieraDana(linia, 1, pole)) continue;
    if (WiodacaLiczba(pole) != n) return Niepowodzenie(plik, kZlyUkladPliku);
    if (!NapisZawieraDana(linia, 2, pole)) continue;
    if (std::strlen(pole) != DlugoscRekordu) return Niepowodzenie(plik, kZlyUkladPliku);
    if (!SameCyfry(pole)) return Niepowodzenie(plik, kZleDanePliku);
    std::memcpy(Rekordy[n - 1], pole, DlugoscRekordu + 1);
  }
  ZamknieciePliku(&plik);
  return true;
}

bool ZapisanieDanychDoOtwartegoPliku(int plik) { return ZapisanieLinii(plik); }

bool ZapisanieNaglowkaPliku(int plik) {
  const char naglowek[] = {ZnakNaglowka, '\0'};
  for (int i = 0; i < kLiniiNaglowka; ++i)
    if (!ZapisanoDoPlikuLinie(plik, naglowek)) return false;
  return true;
}

// The file is never rewritten in place: the twenty lines go to a new file beside it,
// which reaches the disk and then takes the old file's name in one rename. Whatever
// fails, the old file stays as it was, so the copy of the last verified card survives
// a full disk or a crash part-way.
bool ZapisanieDanychDoPliku(const char *nazwaPliku) {
  KodBledu = NumerBledu(Wynik::Sukces);
  int plik = -1;
  if (!nazwaPliku || !nazwaPliku[0]) return Niepowodzenie(plik, kBladZapisuPliku);

  // A symbolic link stays a link: its target is what gets replaced.
  std::string cel = nazwaPliku;
  struct stat st;
  if (lstat(nazwaPliku, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char *sciezka = realpath(nazwaPliku, nullptr)) {
      cel = sciezka;
      std::free(sciezka);
    }
  }
  bool istnieje = stat(cel.c_str(), &st) == 0;
  if (!istnieje && errno != ENOENT) return Niepowodzenie(plik, kBladZapisuPliku);
  // A file marked read-only (no write permission for anyone) is refused even where the
  // system would let the user write it anyway, as the superuser.
  if (istnieje && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || access(cel.c_str(), W_OK) != 0))
    return Niepowodzenie(plik, kBladZapisuPliku);

  std::string nowy;
  plik = NowyPlikObok(cel, nowy);
  if (plik < 0) return Niepowodzenie(plik, kBladZapisuPliku);
  bool dobrze = true;
  if (istnieje) {
    dobrze = fchmod(plik, st.st_mode & 07777) == 0;
    if (dobrze && (st.st_uid != geteuid() || st.st_gid != getegid()) && fchown(plik, st.st_uid, st.st_gid) != 0) {
      // Not the owner's to give: the file becomes the saver's, as any new file would.
    }
  }
  dobrze = dobrze && ZapisanieLinii(plik) && UtrwaleniePliku(plik);
  ZamknieciePliku(&plik);
  dobrze = dobrze && plik < 0 && rename(nowy.c_str(), cel.c_str()) == 0;
  if (!dobrze) {
    unlink(nowy.c_str());
    return Niepowodzenie(plik, kBladZapisuPliku);
  }
  // The rename itself reaches the disk with the directory.
  int katalog = open(Katalog(cel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (katalog >= 0) {
    fsync(katalog);
    close(katalog);
  }
  return true;
}
