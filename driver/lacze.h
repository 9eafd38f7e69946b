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
