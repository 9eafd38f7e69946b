// The framed link's receiver and recovery on an arbitrary byte stream from the line:
// the first bytes choose the settings and the exchange, the rest is what the line
// delivers, one byte per receive, and silence once it runs out. Whatever arrives, the
// exchange must end, with a result of the link's, without reading or writing outside
// its buffers; a good answer's bytes must be readable and end in 45.
//
// The link is built with this file standing in for the byte layer and the framework's
// state, so nothing else runs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/laczekasy.h"
#include "driver/ramkowe.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"

uint8_t KodWyniku = 0;
uint8_t BuforRozkazu[256];
uint8_t BuforOdpowiedzi[256];
bool PrzekroczenieCzasu = false;
uint32_t BladLinii = 0;

namespace {

const uint8_t *wejscie = nullptr;
size_t zostalo = 0;
int blokady = 0;

void Wymagane(bool warunek) {
  if (!warunek) __builtin_trap();
}

}  // namespace

bool BlokadaLacza() {
  ++blokady;
  return true;
}
void OdblokowanieLacza() {
  --blokady;
  Wymagane(blokady >= 0);
}
void WyslanieBajtuLacza(uint8_t) { PrzekroczenieCzasu = false; }
void WyslanieBajtowLacza(const uint8_t *, size_t) { PrzekroczenieCzasu = false; }
void CzyszczenieWejsciaLacza() {}
bool LaczeOtwarte() { return true; }
uint8_t OdebranieBajtuLacza() {
  if (zostalo == 0) {
    PrzekroczenieCzasu = true;
    return 0;
  }
  PrzekroczenieCzasu = false;
  --zostalo;
  return *wejscie++;
}
uint8_t OdebranieBajtuLaczaWCzasie(uint32_t) { return OdebranieBajtuLacza(); }
bool LaczeUtracone() { return false; }  // a line of bytes in memory never goes away

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  ZerowanieStanuRamkowego();
  TrybRamkowy = true;
  KanalMultipleksera = static_cast<uint8_t>(1 + (data[0] & 7));
  LimitPowtorzen = data[1] & 3;
  uint8_t dlugoscOdpowiedzi = data[2];
  uint8_t dlugoscRepliki = data[3];
  std::memcpy(HasloMultipleksera, "12345678", 9);
  wejscie = data + 4;
  zostalo = size - 4;
  blokady = 0;
  KodWyniku = 0;

  WymianaRamkowa(0xAC, dlugoscOdpowiedzi, 2, dlugoscRepliki, 0, false);
  Wymagane(blokady == 0);
  switch (KodWyniku) {
    case Wynik::Sukces: {
      // The whole answer lies in the answer buffer.
      TOdpowiedz o = OdebranaOdpowiedz();
      Wymagane(o.bajty == BuforOdpowiedzi && o.dlugosc <= sizeof BuforOdpowiedzi);
      break;
    }
    case Wynik::TimeoutNadawania:
    case Wynik::TimeoutOdbierania:
    case Wynik::BrakRamki:
    case Wynik::BladCrcRamki:
    case Wynik::StatusMultipleksera1:
    case Wynik::StatusMultipleksera2:
    case Wynik::StatusMultipleksera3:
    case Wynik::StatusMultipleksera4:
    case Wynik::HasloWymagane:
    case Wynik::StatusBit5:
    case Wynik::StatusBit6:
    case Wynik::StatusMultipleksera7:
    case Wynik::InnyStatusMultipleksera:
      break;
    default:
      Wymagane(false);
  }

  // The control operations on what is left of the stream.
  KodWyniku = 0;
  char tekst[13];
  OdczytanieTekstuMultipleksera(tekst);
  Wymagane(std::strlen(tekst) <= 12);
  Wymagane(blokady == 0);
  return 0;
}
