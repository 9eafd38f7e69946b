#include "driver/lacze.h"

bool PrzekroczenieCzasu = false;

// Placeholder until the byte layer lands: no port opens.
bool OtwarcieLacza(unsigned, uint32_t) { return false; }
void ZamkniecieLacza() {}
bool LaczeOtwarte() { return false; }
void BlokadaLacza() {}
void OdblokowanieLacza() {}
void WyslanieBajtuLacza(uint8_t) { PrzekroczenieCzasu = true; }
uint8_t OdebranieBajtuLacza() {
  PrzekroczenieCzasu = true;
  return 0;
}
