// The names of the framework's files as Linux opens them.
#include "driver/nazwy.h"

#include <cstring>

void ZamianaNaNazweDoOtwarcia(const char *nazwa, char *wynik) {
  size_t dl = nazwa ? strnlen(nazwa, RozmiarNapisu) : 0;
  if (dl > NajdluzszyNapis) dl = 0;
  // Character by character, so that `wynik` may be `nazwa` itself.
  for (size_t i = 0; i < dl; ++i) wynik[i] = nazwa[i] == '\\' ? '/' : nazwa[i];
  wynik[dl] = '\0';
}
