// Device identification: type, version, letter, identifier and number of the
// register, its family, the buffer file of known devices, the device description.
#pragma once

#include <cstdint>

#include "morvidt.h"  // TDaneUrzadzenia and the exported identification functions

extern TDaneUrzadzenia DaneUrzadzenia;
extern bool LiczbaRekordowWOpisie;           // profile: record count in the description
extern bool SygnalizowanieBleduWeryfikacji;  // on by default
extern bool UrzadzenieZnalezioneWBuforze;    // set by OdczytanieTypuUrzadzenia

// The record count when it was not determined, and its text in the description.
constexpr uint32_t LiczbaRekordowNieustalona = 0xFFFF;
extern const char *const LiczbaRekordowNieustalonaTekst;  // "?????"

// Type groups of the type byte.
constexpr int GrupaG1 = 1, GrupaG2 = 2, GrupaG3 = 3, GrupaG4 = 4, GrupaG5 = 5, GrupaG6 = 6,
              GrupaG7 = 7;
bool TypWGrupie(uint8_t typ, int grupa);  // grupa 1 ... 7
bool TypNowejGeneracji(uint8_t typ);

// A family of registers, chosen by the type.
struct TRodzina {
  const char *nazwa;
  uint8_t cechaA, cechaB;
  bool krotkiIdentyfikator;  // 9 characters of the identifier, without the space
};
const TRodzina &RodzinaTypu(uint8_t typ);

// Reads type, version, letter and identifier (exchanges 0xFE, or 0xFF and 0x5B, then
// 0x71) into DaneUrzadzenia with their texts, generation and family. True when
// KodWyniku is 0.
bool OdczytanieTypuIIdentyfikatora();

// Composes a device description into `opis` from its pieces, by the type's groups and
// LiczbaRekordowWOpisie.
void ZlozenieOpisuUrzadzenia(char *opis, uint8_t typ, const char *rodzina,
                             const char *liczbaTekst, const char *generacjaTekst,
                             const char *wersjaTekst);
// The same with the record count piece exactly when `zLiczba`, whatever the profile: a
// buffer file line is compared with the description as its writer composed it.
void ZlozenieOpisu(char *opis, uint8_t typ, const char *rodzina, const char *liczbaTekst,
                   const char *generacjaTekst, const char *wersjaTekst, bool zLiczba);

// The highest article number the register has (0 when it has none), by bisection over
// 1 ... 0xFFFF. True when KodWyniku is 0.
bool WyszukanieLiczbyRekordow(uint32_t *liczba);

// Looks the device of DaneUrzadzenia up in the buffer file: true when found (its record
// count taken from there). Not found: KodWyniku 0, or 60 when a line was wrong. A line
// with the device's identifier is checked against the description composed as that
// line was written (with the count piece when its count is a number), so that drivers
// of both profiles share one file; a driver that needs the record count passes over a
// line that has none and, finding no other, searches and appends one.
bool WyszukanieUrzadzeniaWBuforze();

// The buffer file's path of Sciezki as it is opened (each "\" read as "/"), taken
// anew at every call, so that a path set after start-up counts too. SciezkaPlikuBufora
// is pointed at it: the line-file layer gives the buffer file its share mode by the
// name that the open is called with.
const char *UstalenieSciezkiBufora();

// Appends the device to the buffer file (59, 61 on failure). True when KodWyniku is 0.
bool DopisanieUrzadzeniaDoBufora();

// Back to the state of a new run (part of ZerowanieStanuSterownika).
void ZerowanieStanuUrzadzenia();
