#include "support/ramka.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> TablicaCrc = [] {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    t[i] = static_cast<uint16_t>(crc);
  }
  return t;
}();

}  // namespace

uint16_t KrokCrc(uint16_t crc, uint8_t bajt) {
  return static_cast<uint16_t>((crc >> 8) ^ TablicaCrc[(crc ^ bajt) & 0xFF]);
}

uint16_t CrcBajtow(const uint8_t *bajty, size_t ile) {
  uint16_t crc = 0;
  for (size_t i = 0; i < ile; ++i) crc = KrokCrc(crc, bajty[i]);
  return crc;
}

void PoczatekRamki(TKoderRamki &k) {
  for (int i = 0; i < DlugoscNaglowka; ++i) k.bufor[i] = static_cast<uint8_t>(NaglowekRamki[i]);
  k.dlugosc = DlugoscNaglowka;
  k.pozycjaGrupy = 0;
  k.prefiks = 0;
  k.crc = 0;
}

bool KodowanieBajtu(TKoderRamki &k, uint8_t bajt, bool zCrc) {
  int potrzeba = k.pozycjaGrupy == 0 ? 2 : 1;
  if (k.dlugosc + potrzeba > RozmiarRamki) return false;
  if (k.pozycjaGrupy == 0) {
    k.prefiks = k.dlugosc;
    k.bufor[k.dlugosc++] = 0x80;
  }
  if ((bajt & 0x80) != 0) k.bufor[k.prefiks] |= static_cast<uint8_t>(1u << (6 - k.pozycjaGrupy));
  k.bufor[k.dlugosc++] = static_cast<uint8_t>(bajt | 0x80);
  k.pozycjaGrupy = k.pozycjaGrupy == 6 ? 0 : k.pozycjaGrupy + 1;
  if (zCrc) k.crc = KrokCrc(k.crc, bajt);
  return true;
}

bool ZbudowanieRamki(TKoderRamki &k, const uint8_t *cialo, int ile) {
  PoczatekRamki(k);
  int dlugoscCiala = 1 + ile + 2;
  if (ile < 0 || dlugoscCiala > NajdluzszeCialo) return false;
  // The sizes were checked above, so no byte below can overflow the buffer.
  KodowanieBajtu(k, static_cast<uint8_t>(DlugoscNaLinii(dlugoscCiala)), true);
  for (int i = 0; i < ile; ++i) KodowanieBajtu(k, cialo[i], true);
  uint16_t crc = k.crc;
  KodowanieBajtu(k, static_cast<uint8_t>(crc & 0xFF), false);
  KodowanieBajtu(k, static_cast<uint8_t>(crc >> 8), false);
  return true;
}

void ZerowanieOdbioru(TOdbiorRamki &o) {
  o.dlugosc = 0;
  o.dlugoscNaLinii = -1;
}

StanOdbioru PrzyjecieBajtu(TOdbiorRamki &o, uint8_t bajt) {
  if (o.dlugosc < DlugoscNaglowka) {
    if (bajt == static_cast<uint8_t>(NaglowekRamki[o.dlugosc])) {
      o.surowe[o.dlugosc++] = bajt;
    } else if (bajt == static_cast<uint8_t>(NaglowekRamki[0])) {
      o.surowe[0] = bajt;
      o.dlugosc = 1;
    } else {
      o.dlugosc = 0;
    }
    return StanOdbioru::Dalej;
  }
  o.surowe[o.dlugosc++] = bajt;
  if (o.dlugosc == DlugoscNaglowka + 2) {
    // The length field is the body's first byte: its low bits in raw byte 6, its bit 7
    // in bit 6 of the first prefix (raw byte 5).
    int n = (o.surowe[6] & 0x7F) | ((o.surowe[5] & 0x40) << 1);
    if (n > NajdluzszeCialoNaLinii) return StanOdbioru::ZaDluga;
    if (n < NajkrotszeCialoNaLinii) return StanOdbioru::ZaKrotka;
    o.dlugoscNaLinii = n;
  }
  if (o.dlugoscNaLinii >= 0 && o.dlugosc == DlugoscNaglowka + o.dlugoscNaLinii) {
    return StanOdbioru::Kompletna;
  }
  return StanOdbioru::Dalej;
}

void DekodowanieRamki(const TOdbiorRamki &o, TCialoRamki &c) {
  c.dlugosc = 0;
  c.crc = 0;
  c.kodowaniePoprawne = true;
  int pozycjaGrupy = 0;
  uint8_t prefiks = 0;
  int wGrupie = 0;  // bytes the current group holds so far
  for (int i = DlugoscNaglowka; i < o.dlugosc; ++i) {
    uint8_t surowy = o.surowe[i];
    if ((surowy & 0x80) == 0) c.kodowaniePoprawne = false;
    if (pozycjaGrupy == 0 && wGrupie == 0) {
      prefiks = surowy;
      wGrupie = -1;  // the prefix is in, its bytes follow
      continue;
    }
    uint8_t bajt = static_cast<uint8_t>((surowy & 0x7F) | (((prefiks >> (6 - pozycjaGrupy)) & 1) << 7));
    c.bajty[c.dlugosc++] = bajt;
    c.crc = KrokCrc(c.crc, bajt);
    if (pozycjaGrupy == 6) {
      pozycjaGrupy = 0;
      wGrupie = 0;
    } else {
      ++pozycjaGrupy;
      wGrupie = 1;
    }
  }
  // A prefix whose group ended early must not claim the missing bytes, and a frame
  // must not end on a prefix of its own.
  if (wGrupie == -1) c.kodowaniePoprawne = false;
  if (wGrupie == 1 && (prefiks & ((1u << (7 - pozycjaGrupy)) - 1)) != 0) c.kodowaniePoprawne = false;
  if (c.dlugosc < 1 || c.bajty[0] != o.dlugosc - DlugoscNaglowka) c.kodowaniePoprawne = false;
}
