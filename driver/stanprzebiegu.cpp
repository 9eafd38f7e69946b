/*
 * Holds the run's shared globals at their start values, puts most of them back for a new run, and
 * builds the date and the length-limited header texts.
 */
#include "driver/stanprzebiegu.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/napisy.h"

char Sloty[4][256];
bool UzywaPlikuWyjscia = false;
bool OdczytTypuNaStarcie = false;
bool OdczytNumeruNaStarcie = false;
bool WeryfikacjaNumeru = false;
char Sciezki[5][256];
char NazwyZastrzezone[5][256];
// Start-up joins entry i to a directory to make Sciezki[i], so the order must match the Sciezka...
// index constants.
const char *const NazwyPlikowKonfiguracji[5] = {"KONFIG.TXT", "RAPORT.TXT", "KOMENT.TXT", "MODKONF.TXT",
                                                "ECRTBUF.TXT"};
int UchwytWejscia = -1, UchwytKonfiguracji = -1, UchwytRaportu = -1, UchwytBufora = -1,
    UchwytUstawien = -1;
bool NazywaniePlikuWRaporcie = true;
uint8_t NumerKasy = 0;
unsigned NumerPortu = 1;
uint32_t PredkoscLinii = 9600;
uint8_t RodzajMultipleksera = 0;
uint8_t KanalLinii = 1;
char OpisUrzadzenia[256];
uint32_t LicznikWymian = 0;
const char *const WersjaSterownika = "WIN 8.53";

// Clears the slots and the profile too, so both must be filled after it; the handles and
// LicznikWymian keep their values here.
void ZerowanieStanuPrzebiegu() {
  for (char *slot : Sloty) ZerowanieNapisu(slot);
  for (char *sciezka : Sciezki) ZerowanieNapisu(sciezka);
  for (char *nazwa : NazwyZastrzezone) ZerowanieNapisu(nazwa);
  ZerowanieNapisu(OpisUrzadzenia);
  UzywaPlikuWyjscia = OdczytTypuNaStarcie = OdczytNumeruNaStarcie = WeryfikacjaNumeru = false;
  NazywaniePlikuWRaporcie = true;
  NumerKasy = 0;
  NumerPortu = 1;
  PredkoscLinii = 9600;
  RodzajMultipleksera = 0;
  KanalLinii = 1;
}

// Follows the profile, so UzywaPlikuWyjscia must be set before start-up splits slot 1 into names.
int NumerSlotuUstawien() { return UzywaPlikuWyjscia ? 3 : 2; }

void DataICzas(char *data, char *czas) {
  std::time_t teraz = std::time(nullptr);
  std::tm t{};
  localtime_r(&teraz, &t);
  // Each figure kept to its digits keeps both texts within their buffers whatever the clock says.
  auto cyfry = [](int v, unsigned modul) { return static_cast<unsigned>(v < 0 ? 0 : v) % modul; };
  std::snprintf(data, 11, "%04u.%02u.%02u", cyfry(t.tm_year + 1900, 10000), cyfry(t.tm_mon + 1, 100), cyfry(t.tm_mday, 100));
  std::snprintf(czas, 6, "%02u:%02u", cyfry(t.tm_hour, 100), cyfry(t.tm_min, 100));
}

void DopisanieDoNaglowka(char *tekst, const char *czesc) {
  size_t n = strnlen(tekst, NajdluzszyTekstNaglowka);
  size_t m = std::strlen(czesc);
  // Since n is at most 254, the subtraction cannot wrap: with 250 characters held and 10 to add, m
  // becomes 4 and the terminator lands at index 254.
  if (m > NajdluzszyTekstNaglowka - n) m = NajdluzszyTekstNaglowka - n;
  std::memcpy(tekst + n, czesc, m);
  tekst[n + m] = '\0';
}
