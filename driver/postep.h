// The progress line of an article dump: when standard error is a terminal, one line
// that the dump keeps rewriting in place, e.g.
//
//   morvidt-plu: 412/1000 articles, no. 412, 25.3/s, 0:23 left
//
// and that is cleared when the run ends. Standard error that is not a terminal (a file,
// a pipe, a supervising server's log) gets nothing: scripts and servers follow a run
// through its report and the server link. Nor does a byte trace written to standard
// error ("MORVIDT_TRACE=-") share its terminal with the line.
//
// The record readers (driver/rekordy.h) tell it every number they read, so every driver
// that dumps articles has the line; a driver that knows how many numbers its ranges
// cover says so first, and the line gains the total and the time left. The line is
// redrawn at most four times a second, so a dump does not wait for its terminal.
//
// Anything else that writes to standard error while a dump runs clears the line first
// (PostepWyczyszczenie); the next record draws it again. Used from the driver's own
// thread only.
#pragma once

#include <cstdint>
#include <string>

// How many article numbers the dump covers in all (the sum of its ranges' sizes); 0
// when it is not known, and then the total grows with each range as it is met.
void PostepLiczbaArtykulow(uint64_t liczba);

// A record reader starts on article `numer` of its range `najnizszy` ... `najwyzszy`.
// A range different from the last one, or a number that does not go forward, starts a
// further range.
void PostepArtykul(uint32_t numer, uint32_t najnizszy, uint32_t najwyzszy);

// Clears the line from the terminal, when it is shown, so that a line written next
// starts at its first column. The dump goes on and the line comes back.
void PostepWyczyszczenie();

// The dump is over: the line is cleared and everything about the dump forgotten. The
// exit report calls it.
void PostepKoniec();

// The text of the line: `zrobione` numbers of `wszystkie` (0: unknown) done, at article
// `numer`, after `sekundy` seconds; cut to `szerokosc` characters (0: not cut).
std::string TekstPostepu(const char *program, uint64_t zrobione, uint64_t wszystkie, uint32_t numer,
                         double sekundy, unsigned szerokosc);
