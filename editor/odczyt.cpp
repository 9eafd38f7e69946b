#include "editor/odczyt.h"

#include <cstring>

#include "editor/komunikaty.h"
#include "editor/kroki.h"
#include "editor/stan.h"
#include "support/kodywyniku.h"

int OdczytanieKarty() {
  if (!SprawdzenieStatusuKarty()) {
    PokazanieBledu();
    return KodBledu;
  }
  if (!OdczytanieNumeruSieci()) {
    PokazanieBledu();
    return KodBledu;
  }
  UstawienieTekstuNumeruSieci(NrSieciTekst, NrSieci);

  for (int i = 0; i < LiczbaRekordow; ++i) {
    if (!SprawdzenieStatusuKarty() || !OdczytanieRekordu(i)) {
      PokazanieBledu();
      return KodBledu;
    }
    // The card bytes as they are; the terminator after them stays, so a zero byte on
    // the card cuts the text short.
    std::memcpy(Rekordy[i], BuforRekordu, DlugoscRekordu);
    Rekordy[i][DlugoscRekordu] = '\0';
  }
  return Wynik::Sukces;
}

bool OdczytanoKarte() {
  if (!OtwarciePortuCzytnika()) {
    PokazanieBledu();
    return false;
  }
  return OdczytanieKarty() == Wynik::Sukces;
}
