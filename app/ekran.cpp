#include "app/ekran.h"

#include <cstdio>
#include <string>

#include "platform/text/cp1250.h"

using namespace cp1250::literals;

void ZgloszenieBrakuEkranu(const char *powod) {
  const std::string polski = cp1250::ToTerminal(
      "BŁĄD: Nie znaleziono ekranu, na którym mogłoby się otworzyć okno programu. "
      "Karty odczytuje i zapisuje bez ekranu program morvidt-cli."_cp1250);
  std::fprintf(stderr, "%s\nmorvidt: %s; morvidt-cli reads and writes cards without one (see 'morvidt-cli --help')\n",
               polski.c_str(), powod);
}
