// The framed multiplexer link: the command exchange inside frames with a header, a
// 7-bit-safe group encoding and a CRC, and the link's recovery by control frames.
#pragma once

#include <cstdint>

// Link settings, from the register's configuration line.
extern bool TrybRamkowy;                // the register hangs on a framed multiplexer
extern uint8_t KanalMultipleksera;      // 1 ... 8
extern uint32_t PredkoscZadana;         // the speed written in the configuration
extern char HasloMultipleksera[9];      // 8 characters
extern char NoweHaslo[9];               // 8 characters, a password being set
extern uint8_t LimitPowtorzen;
extern uint16_t SlowoLacza;
extern uint8_t BajtSterujacy;

// The exchange's framed branch: sends the command (escape, `rozkaz` and the data bytes
// of BuforRozkazu) in one frame and receives the answer frame, recovering as the link
// does. On 0 the answer's bytes are ready for OdczytanieOdebranegoBajtu.
void WymianaRamkowa(uint8_t rozkaz, uint8_t dlugoscOdpowiedzi, uint8_t dlugoscDanych,
                    uint8_t dlugoscRepliki, uint8_t dlugoscRekordu, bool brakStatusu);
// The next byte of the received answer; past its end KodWyniku 45 and 0.
uint8_t OdczytanieOdebranegoBajtu();

// Back to the state of a new run (part of ZerowanieStanuSterownika).
void ZerowanieStanuRamkowego();
