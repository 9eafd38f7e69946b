// The card data file: a copy of the last card written and verified, twenty lines.
#pragma once

// The file's name; relative, so it lies in the working directory.
inline constexpr const char *NazwaPlikuDanych = "morvidt.txt";

// Loads the card data (NrSieciTekst, Rekordy) from the file; KodBledu gets 0 or the
// reason: 6 cannot be opened, 11 wrong layout, 12 wrong data.
bool WczytanieDanychZPliku(const char *nazwaPliku);

// Saves the card data to the file; false (KodBledu 8) when it could not be written.
bool ZapisanieDanychDoPliku(const char *nazwaPliku);

// Writes the three "#" header lines to an open file.
bool ZapisanieNaglowkaPliku(int plik);

// Writes the card data as the file's twenty lines to an open file (for a copy of the
// card that does not go to the data file itself, such as standard output).
bool ZapisanieDanychDoOtwartegoPliku(int plik);
