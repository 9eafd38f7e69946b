// The card data file: a copy of the last card written and verified, twenty lines.
#pragma once

// The file's name; relative, so it lies in the working directory.
inline constexpr const char *NazwaPlikuDanych = "morvidt.txt";

#include <cstdint>

// The largest file taken for a card file. Twenty lines of at most 255 characters make
// about 5 KB; what lies beyond a megabyte is no card file (a file of another kind, a
// device that never ends) and is refused unread, with 11.
inline constexpr long long NajwiekszyPlikDanych = 1 << 20;

// Loads the card data (NrSieciTekst, Rekordy) from the file; KodBledu gets 0 or the
// reason: 6 cannot be opened, 11 wrong layout (also a file larger than
// NajwiekszyPlikDanych, or one that is not a regular file), 12 wrong data.
bool WczytanieDanychZPliku(const char *nazwaPliku);

// The line of the file at which the last load failed, counted from 1 over every line
// (comments and empty ones too), so that a message can name it; 0 when the load did
// not get to a line (the file did not open, was refused for its size, or was accepted).
extern uint32_t LiniaBleduPlikuDanych;
// Whether the last load failed because the file ended before the card's twenty lines
// (LiniaBleduPlikuDanych is then its last line).
extern bool PlikDanychUrwany;

// Saves the card data to the file; false (KodBledu 8) when it could not be written.
bool ZapisanieDanychDoPliku(const char *nazwaPliku);

// Writes the three "#" header lines to an open file.
bool ZapisanieNaglowkaPliku(int plik);

// Writes the card data as the file's twenty lines to an open file (for a copy of the
// card that does not go to the data file itself, such as standard output).
bool ZapisanieDanychDoOtwartegoPliku(int plik);
