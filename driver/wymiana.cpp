#include "driver/wymiana.h"

#include "driver/wynik.h"

uint8_t BuforRozkazu[256];
uint8_t BuforOdpowiedzi[256];
uint8_t RodzajOdpowiedzi = 0;
bool PierwszaWymiana = true;
uint8_t TypUrzadzenia = 0;
uint32_t LicznikWymian = 0;

// Placeholder until the exchange lands: nothing reaches the register.
void WykonanieRozkazu(uint8_t, uint8_t, uint8_t, uint8_t) { KodWyniku = Wynik::TimeoutNadawania; }

void ZerowanieStanuWymiany() {
  PierwszaWymiana = true;
  TypUrzadzenia = 0;
  RodzajOdpowiedzi = 0;
  LicznikWymian = 0;
}
