#include "driver/lacze.h"

bool PrzekroczenieCzasu = false;

// Placeholder until the byte layer lands: no port opens.
bool OtwarcieLacza(unsigned, uint32_t) { return false; }
void ZamkniecieLacza() {}
bool LaczeOtwarte() { return false; }
