// The names of the framework's files as Linux opens them. Names come from the
// command line, the settings file and the configuration paths written with "\" as well
// as "/" between directories; Linux knows only "/", and takes a "\" for a character of
// the name. A name stays as written wherever it is shown or compared (the report, the
// header texts, the reserved-name checks); only opening, testing, deleting and
// archiving a file go through the name read here.
#pragma once

#include "support/napisy.h"

// `nazwa` with every "\" read as "/", into a buffer of RozmiarNapisu characters. A null
// name, or one that passes 255 characters, gives an empty name, which no open accepts.
void ZamianaNaNazweDoOtwarcia(const char *nazwa, char *wynik);

// The same in a buffer of its own, for a name that is needed for one call:
// OtwartoPlik(&uchwyt, TNazwaDoOtwarcia(Sloty[1]), TrybOdczyt).
struct TNazwaDoOtwarcia {
  char tekst[RozmiarNapisu];
  explicit TNazwaDoOtwarcia(const char *nazwa) { ZamianaNaNazweDoOtwarcia(nazwa, tekst); }
  operator const char *() const { return tekst; }
};
