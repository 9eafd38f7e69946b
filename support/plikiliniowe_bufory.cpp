// The read-ahead table of the line files: which handles read through a buffer of their
// own, and how far their descriptors stand ahead of the position callers see
// (plikiliniowe_wew.h).
#include <unistd.h>

#include <new>

#include "support/plikiliniowe_wew.h"

namespace {

constexpr int LiczbaBuforow = 16;

BuforOdczytu bufory[LiczbaBuforow];

BuforOdczytu *Bufor(int fd) {
  if (fd < 0) return nullptr;
  for (BuforOdczytu &b : bufory)
    if (b.fd == fd) return &b;
  return nullptr;
}

}  // namespace

BuforOdczytu *BuforUchwytu(int fd) {
  BuforOdczytu *b = Bufor(fd);
  if (b && !b->dane) b->dane.reset(new (std::nothrow) unsigned char[RozmiarBufora]);
  return b && b->dane ? b : nullptr;
}

void PrzyjecieUchwytu(int fd) {
  ZwolnienieUchwytu(fd);
  if (fd < 0 || lseek(fd, 0, SEEK_CUR) < 0) return;
  for (BuforOdczytu &b : bufory) {
    if (b.fd < 0) {
      b.fd = fd;
      b.poczatek = b.koniec = 0;
      b.linie = 0;
      return;
    }
  }
  // All slots taken: the handle reads through a buffer of each line read instead.
}

void ZwolnienieUchwytu(int fd) {
  if (BuforOdczytu *b = Bufor(fd)) {
    b->fd = -1;
    b->poczatek = b->koniec = b->linie = 0;
  }
}

void PoliczenieLinii(int fd) {
  if (BuforOdczytu *b = Bufor(fd)) ++b->linie;
}

void ZerowanieLiczbyLinii(int fd) {
  if (BuforOdczytu *b = Bufor(fd)) b->linie = 0;
}

uint32_t PrzeczytaneLinie(int handle) {
  const BuforOdczytu *b = Bufor(handle);
  return b ? b->linie : 0;
}

void WyrownaniePozycji(int fd) {
  BuforOdczytu *b = Bufor(fd);
  if (!b || b->koniec == b->poczatek) return;
  lseek(fd, -static_cast<off_t>(b->koniec - b->poczatek), SEEK_CUR);
  b->poczatek = b->koniec = 0;
}

bool NieprzeczytaneWBuforze(int fd) {
  const BuforOdczytu *b = Bufor(fd);
  return b && b->koniec > b->poczatek;
}

bool KoniecPliku(int fd) {
  if (fd < 0) return true;
  off_t pozycja = lseek(fd, 0, SEEK_CUR);
  if (pozycja < 0) return true;
  off_t koniec = lseek(fd, 0, SEEK_END);
  if (koniec < 0 || koniec == pozycja) return true;
  lseek(fd, pozycja, SEEK_SET);
  return false;
}
