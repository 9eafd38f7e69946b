// Device identification: type, version, letter, identifier and number of the
// register, its family, the buffer file of known devices, the device description.
#pragma once

#include <cstdint>

#include "morvidt.h"  // TDaneUrzadzenia and the exported identification functions

extern TDaneUrzadzenia DaneUrzadzenia;
extern bool LiczbaRekordowWOpisie;           // profile: record count in the description
extern bool SygnalizowanieBleduWeryfikacji;  // on by default
extern bool UrzadzenieZnalezioneWBuforze;    // set by OdczytanieTypuUrzadzenia

// Type groups of the type byte.
bool TypWGrupie(uint8_t typ, int grupa);  // grupa 1 ... 7
bool TypNowejGeneracji(uint8_t typ);

// Appends the device to the buffer file (59, 61 on failure). True when KodWyniku is 0.
bool DopisanieUrzadzeniaDoBufora();

// Back to the state of a new run (part of ZerowanieStanuSterownika).
void ZerowanieStanuUrzadzenia();
