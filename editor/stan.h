// The editor's state: one instance of each, at module level, shared by the window,
// the card commands and the data file. All of it starts zeroed.
#pragma once

#include <cstdint>

#include "reader/czytnik.h"  // DlugoscBloku: the reader moves the card in blocks

constexpr int LiczbaRekordow = 16;
constexpr int DlugoscRekordu = 13;

// Card data: the network number as decimal text ("0" to "15") and the sixteen records.
extern char NrSieciTekst[3];
extern char Rekordy[LiczbaRekordow][DlugoscRekordu + 1];

// Verification copy: the same, as read back from the card.
extern char NrSieciTekstWeryfikacji[3];
extern char RekordyWeryfikacji[LiczbaRekordow][DlugoscRekordu + 1];
extern uint8_t NrSieciWeryfikacji;

extern uint8_t NrSieci;                      // network number byte to or from the card
extern uint8_t BlokKarty[DlugoscBloku];      // the block last read, being patched or written
extern int32_t AdresBloku;                   // where BlokKarty was read and goes back
extern uint8_t PozycjaWBloku;                // the item's position inside BlokKarty
extern uint8_t BuforRekordu[DlugoscRekordu];  // one record on its way to or from the card
extern uint8_t BajtStatusu;                  // card status byte last read
extern uint8_t KodBledu;                     // last result number

// Sets everything above back to zero (for programs that run several commands, and tests).
void ZerowanieStanuEdytora();
