#include "driver/ramkowe.h"

#include "driver/wynik.h"

bool TrybRamkowy = false;
uint8_t KanalMultipleksera = 1;
uint32_t PredkoscZadana = 0;
char HasloMultipleksera[9];
char NoweHaslo[9];
uint8_t LimitPowtorzen = 0;
uint16_t SlowoLacza = 0;
uint8_t BajtSterujacy = 0;

// Placeholders until the framed link lands.
void WymianaRamkowa(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, bool) {
  KodWyniku = Wynik::BrakRamki;
}
uint8_t OdczytanieOdebranegoBajtu() {
  KodWyniku = Wynik::OdpowiedzZbytKrotka;
  return 0;
}
void ZerowanieStanuRamkowego() { TrybRamkowy = false; }
