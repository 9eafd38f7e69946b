// The register command exchange: escape and a command byte, a first answer, data
// bytes, a reply; over the direct link byte by byte or, in framed mode, inside frames
// of the multiplexer link (driver/ramkowe.h).
#pragma once

#include <cstdint>

#include "driver/bufory.h"    // BuforRozkazu, BuforOdpowiedzi
#include "driver/stanprzebiegu.h"  // LicznikWymian, counted here and reset with the exchange

extern uint8_t RodzajOdpowiedzi;      // first reply byte of 0x9A, 0xFC, 0x4D, 0xE5
extern bool PierwszaWymiana;          // set at start-up, cleared by the first exchange
extern uint8_t TypUrzadzenia;         // the register's type byte; 0 until identified

// The one entry point. Result in KodWyniku (0 or the first failure).
void WykonanieRozkazu(uint8_t rozkaz, uint8_t dlugoscOdpowiedzi, uint8_t dlugoscDanych,
                      uint8_t dlugoscRepliki);

// Back to the state of a new run (part of ZerowanieStanuSterownika).
void ZerowanieStanuWymiany();
