// The server link: driver reports and server commands as one broadcast window message.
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

// The poll before each register exchange; leaves 54 or 56 in KodWyniku when the
// exchange is not to be made.
void ObslugaSerwera();
// The COUNTER report after an exchange (LicznikWymian already counted).
void RaportPoWymianie();
// The AVAILABLE step at the end of start-up.
void ZgloszenieDostepnosci();

// Back to the state of a new run (part of ZerowanieStanuSterownika).
void ZerowanieStanuSerwera();
