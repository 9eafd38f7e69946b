// The register's keyboard pressed from the computer, one exchange per key, and the
// numbered texts of the register read back. Building blocks for drivers that make
// settings the register offers only to an operator at its keys. Each operation leaves
// its result in KodWyniku and returns whether it is 0; keys already pressed stay
// pressed.
#pragma once

#include <cstdint>

// Keys are named by characters: the digits, CR (0x0D), ESC (0x1B) and 0x01.
constexpr char KlawiszCR = 0x0D;
constexpr char KlawiszESC = 0x1B;
constexpr char KlawiszFunkcji = 0x01;

// The key code of a character; false for a character without a key.
bool KodKlawisza(char znak, uint8_t *kod);

// Presses one key; with `czekanie`, waits 100 ms after it. A character without a key
// returns false at once without touching KodWyniku.
bool NacisniecieKlawisza(char znak, bool czekanie);

// Types the value as three decimal digits and CR; only CR waits, and only with
// `czekanie`.
bool WpisanieKodu(uint8_t wartosc, bool czekanie);

// ESC ten times, each with the wait: back out of any menu.
bool KlawiszeWycofania();

// Backs out, then selects function 7 (0x01, "7", CR).
bool KlawiszeFunkcji7();

// Selects function `cyfra` (0 ... 9) with "1" and CR, then types each character of the
// text by its code.
bool WpisanieTekstu(uint8_t cyfra, const char *tekst);

// Reads text number `numer` of the register (20 or 40 characters) into `tekst`
// (256 characters). 23 when the register names another length.
bool OdczytanieTekstu(uint8_t numer, char *tekst);

// Reads text number `numer` and compares it with `oczekiwany` exactly.
bool PorownanieTekstu(uint8_t numer, const char *oczekiwany);

// How the wait after a key is made; tests watch it. Null: Sleep.
extern void (*HakCzekaniaKlawisza)(uint32_t milisekundy);
