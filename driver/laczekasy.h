// The register link's byte layer: one serial port of its own, opened through the port
// map, with single-byte sends and receives bounded by deadlines, and a lock that keeps
// one exchange whole against other driver processes on the same line; and the run's
// ownership of that port, opened and released with the run's port settings
// (laczekasy_port.cpp).
//
// Time-outs (chosen for registers at 9600 bit/s and above):
//  - a byte to receive may take CzasOdbioruBajtu (1 s): a register thinks before its
//    answer (an article looked up, a report totalled) but answers well within that, so
//    a silent register ends an exchange after one second and a slow one is not cut;
//  - a byte to send must be taken by the line within CzasNadawaniaBajtu (0.5 s) plus
//    twice its wire time: without flow control only a stalled or vanished adapter
//    takes longer;
//  - the lock waits up to CzasOczekiwaniaNaBlokade (30 s) for another driver's
//    exchange on the same line to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Set when a byte could not be sent, or none arrived, in time; each send and receive
// sets it to its own outcome.
extern bool PrzekroczenieCzasu;
// The line errors (CE_ bits) the port reported with or before the byte a receive
// returned, since the input was last emptied; 0 for a sound byte. Each receive sets
// it to its own outcome. A byte that came with one is no data.
extern uint32_t BladLinii;

constexpr uint32_t CzasOdbioruBajtu = 1000;          // ms
constexpr uint32_t CzasNadawaniaBajtu = 500;         // ms, beyond the wire time
constexpr uint32_t CzasOczekiwaniaNaBlokade = 30000;  // ms

// Opens port `numerPortu` (1 ... 255, the port map's Com<n>) at `predkosc` bit/s,
// 8 data bits, no parity, one stop bit, no flow control, DTR and RTS raised. True when
// the port is open afterwards.
bool OtwarcieLacza(unsigned numerPortu, uint32_t predkosc);
void ZamkniecieLacza();
bool LaczeOtwarte();

// One exchange holds the port: no other driver process interleaves its bytes. The lock
// nests within a process (only the outermost pair takes and frees it). False when the
// port is not open or another process held the line for CzasOczekiwaniaNaBlokade;
// the exchange must then not use the line (and must not unlock).
bool BlokadaLacza();
void OdblokowanieLacza();
// The lock file of the open port's line (under /run/lock, or the temporary directory
// where that is not writable); empty for a simulated line or when none could be made.
// ZamkniecieLacza removes it when no other process has the line open.
std::string PlikBlokadyLacza();

// True when the open port's device has gone since it opened (a USB adapter pulled out,
// the network serial server's connection closed or reset, the other side of a
// pseudo-terminal closed): a send or receive failed for it, not for want of time, and
// every later one fails at once. PrzekroczenieCzasu is set as for a time-out; an
// exchange ends then without repeats, and its reason says so.
bool LaczeUtracone();

// Sends one byte; sets PrzekroczenieCzasu when it could not be sent in time.
void WyslanieBajtuLacza(uint8_t bajt);
// Sends `ile` bytes in order, as one write; sets PrzekroczenieCzasu when they could not
// all be sent in time (CzasNadawaniaBajtu plus twice their wire time).
void WyslanieBajtowLacza(const uint8_t *bajty, size_t ile);
// Receives one byte; sets PrzekroczenieCzasu (and returns 0) when none arrived within
// CzasOdbioruBajtu.
uint8_t OdebranieBajtuLacza();
// The same within `limitMs` milliseconds (a raw receive with a time-out of its own).
uint8_t OdebranieBajtuLaczaWCzasie(uint32_t limitMs);
// The next `ile` bytes received (this one included) will be read one after another,
// each as OdebranieBajtuLacza reads it, with nothing sent or dropped in between unless
// one of them ends the answer: a simulated line then wakes the driver once for them
// all. Forgotten at the next send or input purge.
void ZapowiedzOdbioru(size_t ile);
// Drops what has arrived and not been read (the rest of an answer given up on), and
// the line errors that came with it.
void CzyszczenieWejsciaLacza();

// The register's port as the run owns it (driver/stanprzebiegu.h holds its settings).
extern bool PortOtwarty;
extern bool PortPozostawiacOtwarty;
// Opens the register's port with the port settings, unless it is open and to stay open.
void OtwarciePortu();
// Releases the register's port unless it is to stay open.
void ZwolnieniePortu();
// Back to the state of a new run (part of ZerowanieStanuSterownika): a port that an
// earlier run left open is closed, and the port is no longer to stay open.
void ZerowanieStanuPortu();
