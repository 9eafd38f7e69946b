#include "tools/drivers/plu/plu.h"

#include <cstring>

#include "driver/raport.h"
#include "driver/start.h"
#include "driver/urzadzenie.h"
#include "driver/wynik.h"
#include "support/plikiliniowe.h"
#include "tools/drivers/plu/zrzut.h"

uint8_t PracaSterownikaPlu(const char *const *nazwy, int liczbaNazw) {
  ZerowanieStanuSterownika();
  std::strcpy(Sloty[0], "morvidt-plu");
  for (int i = 0; i < liczbaNazw && i < 3; ++i) {
    std::strncpy(Sloty[i + 1], nazwy[i], sizeof Sloty[i + 1] - 1);
  }
  // The profile: the output file replaced on every run, the register identified and
  // its number checked against the input file at start-up, and the record count known
  // (it is the range dumped when the input names none).
  UzywaPlikuWyjscia = true;
  NadpisywanieWyjscia = true;
  OdczytTypuNaStarcie = true;
  OdczytNumeruNaStarcie = true;
  WeryfikacjaNumeru = true;
  LiczbaRekordowWOpisie = true;

  UstalenieNazwPlikow();
  if (KodWyniku == Wynik::Sukces) StartSterownika();
  bool raport = true;
  if (KodWyniku == Wynik::Sukces) raport = ZrzutArtykulow();
  if (raport) RaportKoncowy();
  return KodWyniku;
}
