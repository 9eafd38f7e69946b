/*
 * Edits zero-terminated texts in place in fixed 256-character buffers and takes fields and path
 * parts out of them. The editing helpers measure a text with Dlugosc, move bytes inside that
 * length and then set the new terminator through Zakonczenie. Path splitting is built on
 * OdciecieDoZnaku, whose result sits in one shared buffer and has to be copied out before the next
 * cut. The field lookups share one routine that searches a local copy of the text.
 */
#include "support/napisy.h"

#include <cstring>
#include <initializer_list>

namespace {

// The length of a text held in a 256-character buffer. A buffer without a terminator in
// its first 256 characters is taken as its first 255, so nothing reads past it.
size_t Dlugosc(const char *text) { return strnlen(text, NajdluzszyNapis); }

// Cuts the buffer at n characters, n <= 255.
void Zakonczenie(char *text, size_t n) { text[n] = '\0'; }

bool BialyZnak(char c) { return c == ' ' || c == '\t'; }

char OdciecieWynik[RozmiarNapisu];

}  // namespace

// Clears all 256 bytes, not just the first, so the argument must be a full-size buffer.
void ZerowanieNapisu(char *text) { std::memset(text, 0, RozmiarNapisu); }

bool NapisyRowne(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

void DopisanieZnaku(char *text, char ch) {
  size_t n = Dlugosc(text);
  // At 255 characters the new terminator would land on index 256, outside the buffer.
  if (n >= NajdluzszyNapis || ch == '\0') return;
  text[n] = ch;
  Zakonczenie(text, n + 1);
}

void WstawienieZnakuNaPoczatek(char ch, char *text) {
  if (ch == '\0') return;
  size_t n = Dlugosc(text);
  if (n >= NajdluzszyNapis) n = NajdluzszyNapis - 1;  // the last character falls off
  std::memmove(text + 1, text, n);
  text[0] = ch;
  Zakonczenie(text, n + 1);
}

void DopisanieTrzechNapisow(char *text, const char *a, const char *b, const char *c) {
  size_t n = Dlugosc(text);
  for (const char *czesc : {a, b, c}) {
    size_t m = std::strlen(czesc);
    // Keeps n at 255 or below: with 250 characters present and a 10-character part, 5 are copied
    // and the later parts add nothing.
    if (m > NajdluzszyNapis - n) m = NajdluzszyNapis - n;
    std::memmove(text + n, czesc, m);
    n += m;
  }
  Zakonczenie(text, n);
}

bool NapisZawieraZnak(const char *text, char ch) {
  return ch != '\0' && std::memchr(text, ch, Dlugosc(text)) != nullptr;
}

void WyciecieNapisu(char *text, uint8_t from, uint8_t to) {
  size_t n = Dlugosc(text);
  if (from == 0 || from > n || from > to) {
    Zakonczenie(text, 0);
    return;
  }
  // For "ABCDE" with from 2 and to 9, koniec becomes 5 and m 4, which leaves "BCDE".
  size_t koniec = to < n ? to : n;
  size_t m = koniec - from + 1;
  std::memmove(text, text + from - 1, m);
  Zakonczenie(text, m);
}

void ObciecieSpacji(char *text) {
  size_t n = Dlugosc(text);
  size_t p = 0;
  while (p < n && text[p] == ' ') ++p;
  while (n > p && text[n - 1] == ' ') --n;
  std::memmove(text, text + p, n - p);
  Zakonczenie(text, n - p);
}

void OczyszczenieNapisu(char *text) {
  size_t n = Dlugosc(text);
  if (n == 0) return;
  // Tested before the one-character rule, so that a lone ";" becomes empty instead of being kept.
  if (text[0] == ';') {
    Zakonczenie(text, 0);
    return;
  }
  // A single character is a value of its own (a letter switch, a digit): kept as it is.
  if (n == 1) return;
  // The comment goes before the trimming, so blanks in front of it go too: " ab ; x" is cut to "
  // ab " and ends as "AB".
  if (const char *komentarz = static_cast<const char *>(std::memchr(text, ';', n))) n = komentarz - text;
  size_t p = 0;
  while (p < n && BialyZnak(text[p])) ++p;
  while (n > p && BialyZnak(text[n - 1])) --n;
  std::memmove(text, text + p, n - p);
  n -= p;
  Zakonczenie(text, n);
  // Only a to z, whatever locale the program runs in: the texts are Windows-1250 bytes.
  for (size_t i = 0; i < n; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

char *OdciecieDoZnaku(char *text, char ch, bool withSeparator) {
  // The previous result is lost here, so text must not be the buffer returned by an earlier call.
  // The zeros also terminate the head copied in below.
  ZerowanieNapisu(OdciecieWynik);
  size_t n = Dlugosc(text);
  if (ch == '\0') return OdciecieWynik;
  const char *ostatni = nullptr;
  for (size_t i = 0; i < n; ++i)
    if (text[i] == ch) ostatni = text + i;
  if (!ostatni) return OdciecieWynik;
  size_t poz = ostatni - text;
  // Cutting "C:\A\B.TXT" at "\" gives poz 4: with the separator the head is "C:\A\" and "B.TXT"
  // stays; without it the head is "C:\A" and "\B.TXT" stays.
  size_t glowa = withSeparator ? poz + 1 : poz;
  if (glowa == 0) return OdciecieWynik;
  std::memcpy(OdciecieWynik, text, glowa);
  std::memmove(text, text + glowa, n - glowa);
  Zakonczenie(text, n - glowa);
  return OdciecieWynik;
}

uint8_t RozbicieSciezki(char *path, char *drive, char *directory, char *fileName, char *extension) {
  ZerowanieNapisu(drive);
  ZerowanieNapisu(directory);
  ZerowanieNapisu(fileName);
  ZerowanieNapisu(extension);
  // Copied at once, because the directory cut below reuses the same result buffer.
  std::strcpy(drive, OdciecieDoZnaku(path, ':', true));
  // Both "\" and "/" end a directory; the later of the two ends the whole directory part.
  size_t n = Dlugosc(path);
  char separator = '\0';
  for (size_t i = 0; i < n; ++i)
    if (path[i] == '\\' || path[i] == '/') separator = path[i];
  if (separator != '\0') std::strcpy(directory, OdciecieDoZnaku(path, separator, true));
  n = Dlugosc(path);
  // The directory is already gone, so only dots in the file name count. The last one decides:
  // "a.tar.gz" gives "a.tar" and ".gz", while ".cfg" gives an empty name.
  const char *kropka = nullptr;
  for (size_t i = 0; i < n; ++i)
    if (path[i] == '.') kropka = path + i;
  size_t nazwa = kropka ? static_cast<size_t>(kropka - path) : n;
  std::memcpy(fileName, path, nazwa);
  std::memcpy(extension, path + nazwa, n - nazwa);
  uint8_t bity = 0;
  if (drive[0]) bity |= SciezkaMaNaped;
  if (directory[0]) bity |= SciezkaMaKatalog;
  if (fileName[0]) bity |= SciezkaMaNazwe;
  if (extension[0]) bity |= SciezkaMaRozszerzenie;
  return bity;
}

bool NapisZawieraDanaRozdzielona(const char *text, uint8_t n, char separator, char *field) {
  // A copy, so that field may be the caller's text buffer.
  char kopia[RozmiarNapisu];
  size_t dl = Dlugosc(text);
  std::memcpy(kopia, text, dl);
  kopia[dl] = '\0';
  // Cleared only after the copy is made, since clearing field may wipe text itself.
  ZerowanieNapisu(field);
  if (n == 0 || dl == 0) return false;
  size_t start = 0;
  // Each pass moves start just past one more separator; running out of them means that field n
  // does not exist.
  for (uint8_t pole = 1; pole < n; ++pole) {
    const char *sep = static_cast<const char *>(std::memchr(kopia + start, separator, dl - start));
    if (!sep) return false;
    start = sep - kopia + 1;
  }
  if (start >= dl || kopia[start] == separator) return false;
  const char *sep = static_cast<const char *>(std::memchr(kopia + start, separator, dl - start));
  size_t koniec = sep ? static_cast<size_t>(sep - kopia) : dl;
  std::memcpy(field, kopia + start, koniec - start);
  return true;
}

bool NapisZawieraDana(const char *text, uint8_t n, char *field) {
  return NapisZawieraDanaRozdzielona(text, n, SeparatorPol, field);
}

bool NapisZawieraDanaDwukropkowa(const char *text, uint8_t n, char *field) {
  return NapisZawieraDanaRozdzielona(text, n, SeparatorPodpol, field);
}

// In "10;;30" field 2 is reported as absent, yet field 3 still gives "30", because empty fields
// keep their number.
bool NapisZawieraDanaSrednikowa(const char *text, uint8_t n, char *field) {
  return NapisZawieraDanaRozdzielona(text, n, SeparatorListy, field);
}
