// Six- and eight-byte unsigned numbers (least significant byte first) and their
// decimal texts. Registers keep prices and totals in this form.
//
// Each conversion returns a pointer into static storage of its own that its next call
// overwrites; copy the result out before calling the same conversion again. Not
// re-entrant.
#pragma once

#include <cstdint>

// Status of the last TekstNaLiczbeOsmiobajtowa; read it right after the call.
extern uint32_t StatusKonwersji;

constexpr uint32_t KonwersjaPoprawna = 0;       // the text was a number that fits
constexpr uint32_t KonwersjaBlednyZnak = 1;     // a character other than a digit or a space
constexpr uint32_t KonwersjaPrzepelnienie = 2;  // the value does not fit in 64 bits

// Decimal text to an eight-byte number. Spaces are skipped wherever they stand; the
// empty text is 0. On a bad character or an overflow the result is all zero and
// StatusKonwersji tells which.
const uint8_t *TekstNaLiczbeOsmiobajtowa(const char *text);

// Decimal text of an eight-byte number, without leading zeros (1 to 20 digits).
const char *LiczbaOsmiobajtowaNaTekst(const uint8_t *liczba);

// The same text copied into `text` (21 characters are enough); returns `text`.
char *LiczbaOsmiobajtowaDoTekstu(const uint8_t *liczba, char *text);

// Decimal text of a six-byte number (1 to 15 digits) copied into `text`; returns `text`.
char *LiczbaSzesciobajtowaDoTekstu(const uint8_t *liczba6, char *text);

void ZerowanieLiczbyOsmiobajtowej(uint8_t *liczba);
void ZerowanieLiczbySzesciobajtowej(uint8_t *liczba6);
