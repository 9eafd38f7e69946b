#include "editor/zapis.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/komunikaty.h"
#include "editor/kroki.h"
#include "editor/plikdanych.h"
#include "platform/text/cp1250.h"
#include "platform/win/messagebox.h"
#include "support/kodywyniku.h"

using namespace cp1250::literals;

const char *const KomunikatNumeruSieci = "Numer sieci musi być w zakresie 0-15"_cp1250;
const char *const KomunikatRekorduWirgowego = "Każdy rekord wirgowy musi mieć 13 cyfr"_cp1250;
const char *const KomunikatWeryfikacjiNumeruSieci =
    "NIE POWIODŁA SIĘ WERYFIKACJA ZAPISU DANYCH (BŁĄD W NUMERZE SIECI)"_cp1250;
const char *const KomunikatWeryfikacjiRekordu =
    "NIE POWIODŁA SIĘ WERYFIKACJA ZAPISU DANYCH (BŁĄD W REKORDZIE WIRGOWYM)"_cp1250;
// The data file's failure comes after a card written and verified: its second line says
// so, lest the user take the card for unwritten and write it again.
const char *const KomunikatZapisuDoPliku = "Nieporawny zapis danych do pliku\n"
                                           "Karta została zapisana i zweryfikowana."_cp1250;
const char *const KomunikatUtratyCzytnikaPodczasZapisu =
    "Utracono połączenie z czytnikiem podczas zapisu karty\n"
    "Karta może być zapisana tylko częściowo."_cp1250;
const char *const KomunikatPoprawnegoZapisu = "Dane zapisane poprawnie na kartę i do pliku"_cp1250;
const char *const TytulKomunikatu = "Komunikat...";

namespace {

constexpr unsigned StylBledu = vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_TASKMODAL;
constexpr unsigned StylInformacji = vcl::MB_OK | vcl::MB_ICONINFORMATION | vcl::MB_TASKMODAL;

void PokazanieKomunikatuBledu(const char *tekst) { vcl::MessageBox(tekst, TytulBledu, StylBledu); }

// The steps below show the failure of the step that failed and report it.
bool Pokazano() {
  // The text comes from KodBledu, so this has to run before another card step overwrites that
  // number.
  PokazanieBledu();
  return false;
}

// A store that failed: the reader gone mid-write has left items of the old card beside
// items of the new one, and the message says so.
bool PokazanoPodczasZapisu() {
  if (KodBledu != Wynik::UtraconyCzytnik) return Pokazano();
  PokazanieKomunikatuBledu(KomunikatUtratyCzytnikaPodczasZapisu);
  return false;
}

}  // namespace

bool PoprawnyNumerSieci(int nrSieci) { return nrSieci >= 0 && nrSieci <= 15; }

bool PoprawnyRekordWirgowy(std::string_view tekst) {
  return tekst.size() == DlugoscRekordu &&
         std::all_of(tekst.begin(), tekst.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool PrzyjetoDaneKarty(int nrSieci, const std::string_view (&rekordy)[LiczbaRekordow]) {
  if (!PoprawnyNumerSieci(nrSieci)) {
    PokazanieKomunikatuBledu(KomunikatNumeruSieci);
    return false;
  }
  for (std::string_view rekord : rekordy) {
    if (!PoprawnyRekordWirgowy(rekord)) {
      PokazanieKomunikatuBledu(KomunikatRekorduWirgowego);
      return false;
    }
  }
  // Reached only after every check has passed, so refused input leaves the earlier card data
  // untouched.
  std::snprintf(NrSieciTekst, sizeof NrSieciTekst, "%d", nrSieci);
  for (int k = 0; k < LiczbaRekordow; ++k) {
    // A string_view need not end in a zero, so exactly 13 bytes are copied and the terminator is
    // added separately.
    std::memcpy(Rekordy[k], rekordy[k].data(), DlugoscRekordu);
    Rekordy[k][DlugoscRekordu] = '\0';
  }
  return true;
}

bool ZapisanieKarty() {
  NrSieci = static_cast<uint8_t>(std::atoi(NrSieciTekst));
  // The status test of the port opening has just passed, so none precedes this store.
  if (!ZapisanieNumeruSieci()) return PokazanoPodczasZapisu();
  for (int i = 0; i < LiczbaRekordow; ++i) {
    if (!SprawdzenieStatusuKarty()) return PokazanoPodczasZapisu();
    std::memcpy(BuforRekordu, Rekordy[i], DlugoscRekordu);
    if (!ZapisanieRekordu(i)) return PokazanoPodczasZapisu();
  }
  return WeryfikacjaZapisuKarty();
}

bool WeryfikacjaZapisuKarty() {
  // The whole card is read back before anything is compared, so a reader failure is
  // told as such and not as a wrong card content.
  if (!SprawdzenieStatusuKarty()) return Pokazano();
  if (!OdczytanieNumeruSieciDoWeryfikacji()) return Pokazano();
  UstawienieTekstuNumeruSieci(NrSieciTekstWeryfikacji, NrSieciWeryfikacji);
  for (int i = 0; i < LiczbaRekordow; ++i) {
    if (!SprawdzenieStatusuKarty() || !OdczytanieRekordu(i)) return Pokazano();
    // BuforRekordu is reused for each record, so it must be copied out before the next read.
    std::memcpy(RekordyWeryfikacji[i], BuforRekordu, DlugoscRekordu);
    RekordyWeryfikacji[i][DlugoscRekordu] = '\0';
  }

  // Comparing texts works because both sides are printed in plain decimal, without leading zeros.
  if (std::strcmp(NrSieciTekstWeryfikacji, NrSieciTekst) != 0) {
    PokazanieKomunikatuBledu(KomunikatWeryfikacjiNumeruSieci);
    return false;
  }
  for (int i = 0; i < LiczbaRekordow; ++i) {
    // As texts: a zero byte read from the card shortens the record and makes it differ.
    if (std::strcmp(RekordyWeryfikacji[i], Rekordy[i]) != 0) {
      PokazanieKomunikatuBledu(KomunikatWeryfikacjiRekordu);
      return false;
    }
  }
  return true;
}

bool ZapisanoKarteIPlik() {
  if (!OtwarciePortuCzytnika()) return Pokazano();
  // No Pokazano here: ZapisanieKarty has already shown its failure, and a second box would follow.
  if (!ZapisanieKarty()) return false;
  if (!ZapisanieDanychDoPliku(NazwaPlikuDanych)) {
    PokazanieKomunikatuBledu(KomunikatZapisuDoPliku);
    return false;
  }
  vcl::MessageBox(KomunikatPoprawnegoZapisu, TytulKomunikatu, StylInformacji);
  return true;
}
