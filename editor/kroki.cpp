#include "editor/kroki.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "editor/komunikaty.h"
#include "editor/stan.h"
#include "morvidt.h"

namespace {

ZrodloNumeruPortu zrodloNumeruPortu;

// Card status bits, lowest first; the first clear one decides the result.
struct BitStatusu {
  uint8_t maska;
  uint8_t kod;
};
constexpr BitStatusu kBityStatusu[] = {
    {0x01, 10},  // no card in the reader
    {0x02, 11},  // card of the wrong type
    {0x04, 12},  // card of the wrong type
    {0x08, 13},  // card access locked
};

void TestStatusu() {
  for (const BitStatusu &b : kBityStatusu) {
    if ((BajtStatusu & b.maska) == 0) {
      KodBledu = b.kod;
      return;
    }
  }
}

// Steps shared by the port opening and the plain status check: read the status byte,
// test it, convert the result.
bool OdczytanieITestStatusu() {
  KodBledu = OdczytanieBajtuStatusuDKW(&BajtStatusu);
  if (KodBledu == NumerBledu(0)) TestStatusu();
  return !PrzeliczenieKoduCzytnika();
}

bool OdczytanieBloku(int32_t adres, uint8_t pozycja) {
  AdresBloku = adres;
  PozycjaWBloku = pozycja;
  KodBledu = OdczytanieBajtowZDKWirga(static_cast<uint16_t>(AdresBloku), BlokKarty);
  return KodBledu == NumerBledu(0);
}

bool ZapisanieBloku() {
  KodBledu = ZapisanieBajtowDoDKW(static_cast<uint16_t>(AdresBloku), BlokKarty);
  return KodBledu == NumerBledu(0);
}

bool PoprawnyNumerRekordu(int i) { return i >= 0 && i < LiczbaRekordow; }

}  // namespace

void UstawienieTekstuNumeruSieci(char (&tekst)[3], uint8_t bajt) {
  std::snprintf(tekst, sizeof tekst, "%u", static_cast<unsigned>(bajt & 0x0F));
}

ZrodloNumeruPortu UstawienieZrodlaNumeruPortu(ZrodloNumeruPortu zrodlo) {
  return std::exchange(zrodloNumeruPortu, std::move(zrodlo));
}

uint8_t NumerPortuCzytnika() { return zrodloNumeruPortu ? zrodloNumeruPortu() : 1; }

bool OtwarciePortuCzytnika() {
  OdinicjowanoPortSzeregowyDlaDKW();  // whatever port was open; its result does not matter
  if (!ZainicjowanoPortSzeregowyDlaDKW(NumerPortuCzytnika())) {
    KodBledu = 1;  // shown like the reader's "port not initialised"
    return !PrzeliczenieKoduCzytnika();
  }
  return OdczytanieITestStatusu();
}

bool SprawdzenieStatusuKarty() { return OdczytanieITestStatusu(); }

bool OdczytanieBlokuNumeruSieci() { return OdczytanieBloku(AdresBlokuNumeruSieci, PozycjaNumeruSieci); }

bool OdczytanieBlokuRekordu(int i) {
  if (!PoprawnyNumerRekordu(i)) {
    KodBledu = 9;  // outside the editor's area: as an address the reader would refuse
    return false;
  }
  return OdczytanieBloku(AdresBlokuRekordu(i), PozycjaRekordu);
}

bool OdczytanieNumeruSieci() {
  if (OdczytanieBlokuNumeruSieci()) NrSieci = BlokKarty[PozycjaWBloku];
  return !PrzeliczenieKoduCzytnika();
}

bool OdczytanieNumeruSieciDoWeryfikacji() {
  if (OdczytanieBlokuNumeruSieci()) NrSieciWeryfikacji = BlokKarty[PozycjaWBloku];
  return !PrzeliczenieKoduCzytnika();
}

bool OdczytanieRekordu(int i) {
  if (OdczytanieBlokuRekordu(i)) std::memcpy(BuforRekordu, BlokKarty + PozycjaWBloku, DlugoscRekordu);
  return !PrzeliczenieKoduCzytnika();
}

bool ZapisanieNumeruSieci() {
  if (OdczytanieBlokuNumeruSieci()) {
    BlokKarty[PozycjaWBloku] = NrSieci;
    ZapisanieBloku();
  }
  return !PrzeliczenieKoduCzytnika();
}

bool ZapisanieRekordu(int i) {
  if (OdczytanieBlokuRekordu(i)) {
    std::memcpy(BlokKarty + PozycjaWBloku, BuforRekordu, DlugoscRekordu);
    ZapisanieBloku();
  }
  return !PrzeliczenieKoduCzytnika();
}
