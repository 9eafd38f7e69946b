// The names of the framework's files as Linux opens them. Names come from the
// command line, the settings file and the configuration paths written with "\" as well
// as "/" between directories; Linux knows only "/", and takes a "\" for a character of
// the name. A name stays as written wherever it is shown (the report, the header
// texts); opening, testing, deleting and archiving a file go through the name read
// here, and the name checks compare both the names as written and the files they name.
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

// Whether two names name one file, as Linux opens them (each "\" read as "/"). Names of
// files that exist are one file when they are one device and inode: a link (symbolic
// or hard), "./", ".." or a doubled "/" make no difference. A name that does not exist
// yet names the file that opening it would create: its directory as the system
// resolves it (a dangling link followed to where it points) and its last part as
// written; with `dowolnaWielkoscNazwy` that last part is compared without regard to the
// case of a to z. An empty name, or one past 255 characters, is no file.
bool JedenPlik(const char *a, const char *b, bool dowolnaWielkoscNazwy);
