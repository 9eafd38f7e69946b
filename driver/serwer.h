// The server link: driver reports and server commands as one broadcast window message.
//
// Every message of the link has the number IdKomunikatu and goes to all top-level
// windows (platform/win/winmessages.h: a signal on the D-Bus session bus). First parameter:
// the identity of the reporting driver, or of the driver a command is for. Second
// parameter: the code in bits 0-7 (reports 'A' ... 'Z', commands 'a' ... 'z') and a
// value in bits 8-31, capped at 0xFFFFFF.
//
//   reports:  'A' AVAILABLE  'C' COUNTER  'L' LINES  'O' OUTLINES
//             'S' SUSPEND    'R' RESUME   'B' BREAK
//   commands: 'a' 'b' 'c' 'l' 'o' 's' 'r', each answered with its report; any other
//             code stops the pending exchange with 54, 'b' stops it with 56.
#pragma once

#include <cstdint>

// Filled from the settings file at start-up (driver/start.cpp); 0 without one.
extern uint32_t NumerKomunikatuUstawien;   // message number of the link
extern uint32_t IdSterownikaUstawien;      // driver identity; 0: the process id
extern bool SladWlaczony;                  // the trace switch
extern bool StartWstrzymany;               // start suspended
extern uint32_t InterwalLicznika;          // COUNTER interval, 0: no report
extern uint32_t InterwalLinii;             // LINES interval
extern uint32_t InterwalLiniiWyjscia;      // OUTLINES interval

extern uint32_t IdKomunikatu;  // the link's message number; 0: no server link
extern uint32_t IdSterownika;
extern bool Wstrzymany;
extern uint32_t LicznikLinii;
extern uint32_t LicznikLiniiWyjscia;
// The driver's name in its trace lines: the driver name (slot 0) is appended to it when
// AVAILABLE is reported with the trace on.
extern char NazwaSladu[256];

// The two ends of the link.
constexpr uint8_t StronaSterownika = 0;
constexpr uint8_t StronaSerwera = 1;

// Posts one message: on the driver side from IdSterownika, on the server side to the
// driver `adresat`. False, posting nothing, when IdKomunikatu is 0; otherwise whether
// the post succeeded.
bool WyslanieKomunikatu(uint8_t strona, uint8_t kod, uint32_t wartosc, uint32_t adresat = 0);

// Takes the next message of this side out of the queue: on the driver side a command
// for IdSterownika, on the server side a report of any driver; others are dropped.
// Returns its code, 0 when none is waiting (or IdKomunikatu is 0); the value and the
// sender (server side) in *wartosc and *nadawca, either of which may be null. Window
// messages of other numbers are dispatched on the way, one below and one above.
uint8_t OdebranieKomunikatu(uint8_t strona, uint32_t *wartosc, uint32_t *nadawca = nullptr);

// The poll before each register exchange; leaves 54 or 56 in KodWyniku when the
// exchange is not to be made.
void ObslugaSerwera();
// The COUNTER report after an exchange (LicznikWymian already counted).
void RaportPoWymianie();
// The AVAILABLE step at the end of start-up.
void ZgloszenieDostepnosci();
// The environment variable by which a supervisor that starts the driver gives its own
// name on the bus (":1.42"): the driver then takes commands from that server alone, and
// the bus no longer hands it the other drivers' reports on the link's number. Unset or
// empty: from every program, as a broadcast reaches every window.
constexpr char ZmiennaSerwera[] = "MORVIDT_SERWER";

// The line-count report of the line files (support's RaportLiczbyLiniiHak): counts the
// data lines of the driver's own input (kierunek 0) and output (1) files and reports
// every LINES- or OUTLINES-interval-th of them.
void RaportLiczbyLinii(int uchwyt, uint8_t kierunek);

// Back to the state of a new run (part of ZerowanieStanuSterownika). Also installs
// RaportLiczbyLinii as the line files' line-count report, so a driver counts its data
// lines from its first reset on.
void ZerowanieStanuSerwera();
