#include "editor/kroki.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "editor/komunikaty.h"
#include "editor/stan.h"
#include "morvidt.h"
#include "reader/czytnik.h"
#include "support/kodywyniku.h"

namespace {

ZrodloNumeruPortu zrodloNumeruPortu;

// Card status bits, lowest first; the first clear one decides the result.
struct BitStatusu {
  uint8_t maska;
  uint8_t kod;
};
// The card's results are numbered after the reader's, so that adding the reader's shift
// gives their messages.
constexpr uint8_t KodKarty(uint8_t komunikat) { return komunikat - Wynik::PrzesuniecieKoduCzytnika; }
constexpr BitStatusu BityStatusu[] = {
    {0x01, KodKarty(Wynik::BrakKarty)},
    {0x02, KodKarty(Wynik::NiewlasciwyTypKarty)},
    {0x04, KodKarty(Wynik::NiewlasciwyTypKarty2)},
    {0x08, KodKarty(Wynik::DostepDoKartyZablokowany)},
};

void TestStatusu() {
  for (const BitStatusu &b : BityStatusu) {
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
  if (KodBledu == NumerBledu(Wynik::Sukces)) TestStatusu();
  return !PrzeliczenieKoduCzytnika();
}

bool OdczytanieBloku(int32_t adres, uint8_t pozycja) {
  AdresBloku = adres;
  PozycjaWBloku = pozycja;
  KodBledu = OdczytanieBajtowZDKWirga(static_cast<uint16_t>(AdresBloku), BlokKarty);
  return KodBledu == NumerBledu(Wynik::Sukces);
}

bool ZapisanieBloku() {
  KodBledu = ZapisanieBajtowDoDKW(static_cast<uint16_t>(AdresBloku), BlokKarty);
  return KodBledu == NumerBledu(Wynik::Sukces);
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
    KodBledu = ReaderNotInitialised;  // shown like the reader's "port not initialised"
    return !PrzeliczenieKoduCzytnika();
  }
  return OdczytanieITestStatusu();
}

bool SprawdzenieStatusuKarty() { return OdczytanieITestStatusu(); }

bool OdczytanieBlokuNumeruSieci() { return OdczytanieBloku(AdresBlokuNumeruSieci, PozycjaNumeruSieci); }

bool OdczytanieBlokuRekordu(int i) {
  if (!PoprawnyNumerRekordu(i)) {
    KodBledu = AddressOutOfRange;  // outside the editor's area: as an address the reader would refuse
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
