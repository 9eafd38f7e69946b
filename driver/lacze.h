// The register link's byte layer: one serial port of its own, opened through the port
// map, with single-byte sends and receives bounded by time-outs, and a lock that keeps
// one exchange whole against other driver processes on the same line.
#pragma once

#include <cstdint>

// Set when a byte could not be sent, or none arrived, in time.
extern bool PrzekroczenieCzasu;

// Opens port `numerPortu` (1 ... 255, the port map's Com<n>) at `predkosc` bit/s,
// 8 data bits, no parity, one stop bit, no flow control, DTR and RTS raised. True when
// the port is open afterwards.
bool OtwarcieLacza(unsigned numerPortu, uint32_t predkosc);
void ZamkniecieLacza();
bool LaczeOtwarte();

// One exchange holds the port: no other driver process interleaves its bytes.
void BlokadaLacza();
void OdblokowanieLacza();

// Sends one byte; sets PrzekroczenieCzasu when it could not be sent in time.
void WyslanieBajtuLacza(uint8_t bajt);
// Receives one byte; sets PrzekroczenieCzasu (and returns 0) when none arrived in time.
uint8_t OdebranieBajtuLacza();
