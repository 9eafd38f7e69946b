#include "editor/stan.h"

#include <cstring>

#include "support/kodywyniku.h"

char NrSieciTekst[3];
char Rekordy[LiczbaRekordow][DlugoscRekordu + 1];
char NrSieciTekstWeryfikacji[3];
char RekordyWeryfikacji[LiczbaRekordow][DlugoscRekordu + 1];
uint8_t NrSieciWeryfikacji;
uint8_t NrSieci;
uint8_t BlokKarty[DlugoscBloku];
int32_t AdresBloku;
uint8_t PozycjaWBloku;
// Has no terminator, unlike the rows of Rekordy.
uint8_t BuforRekordu[DlugoscRekordu];
uint8_t BajtStatusu;
uint8_t KodBledu;

void ZerowanieStanuEdytora() {
  std::memset(NrSieciTekst, 0, sizeof NrSieciTekst);
  std::memset(Rekordy, 0, sizeof Rekordy);
  std::memset(NrSieciTekstWeryfikacji, 0, sizeof NrSieciTekstWeryfikacji);
  std::memset(RekordyWeryfikacji, 0, sizeof RekordyWeryfikacji);
  NrSieciWeryfikacji = NrSieci = 0;
  std::memset(BlokKarty, 0, sizeof BlokKarty);
  AdresBloku = 0;
  PozycjaWBloku = 0;
  std::memset(BuforRekordu, 0, sizeof BuforRekordu);
  BajtStatusu = 0;
  KodBledu = Wynik::Sukces;
}
