/*
 * Turns the settings file into a vector of texts and back, where an entry's index is its
 * Ustawienie value. Reading and writing go through the line files, one handle per call, closed
 * before the call returns. Values are not checked here beyond their length on writing.
 */
#include "support/ustawienia.h"

#include <cerrno>
#include <cstring>

#include "support/napisy.h"
#include "support/plikiliniowe.h"

namespace {

// Indexed by Ustawienie, so the order must follow the enum; a text left out would compile and
// leave a null pointer at the end.
const char *const Opisy[LiczbaUstawien] = {
    "the line end (bytes joined by \":\", 13:10 for CR LF)",
    "the path of KONFIG.TXT",
    "the path of RAPORT.TXT",
    "the path of KOMENT.TXT",
    "the path of MODKONF.TXT",
    "the path of ECRTBUF.TXT",
    "the server link's message number[:identity] (0 ... 4294967295)",
    "the trace switch (0 or 1)",
    "start suspended (0 or 1)",
    "naming the file in the report (0 or 1)",
    "the COUNTER interval (0 ... 16777215)",
    "the LINES interval (0 ... 16777215)",
    "the OUTLINES interval (0 ... 16777215)",
    "the output share mode (0, 1 or 2)",
};

// The longest field that, behind its "$", still makes a line a driver can read.
constexpr size_t NajdluzszePole = 254;

}  // namespace

const char *OpisUstawienia(Ustawienie u) { return u >= 0 && u < LiczbaUstawien ? Opisy[u] : ""; }

void PlikUstawien::ustawienie(Ustawienie u, std::string wartosc) {
  // Setting index 3 in an empty list grows it to 4 entries, 0 to 2 empty.
  if (!ma(u)) pola.resize(static_cast<size_t>(u) + 1);
  pola[static_cast<size_t>(u)] = std::move(wartosc);
}

OdczytUstawien OdczytaniePlikuUstawien(const char *nazwa, PlikUstawien &u, KonceLiniiUstawien konce) {
  u.pola.clear();
  int uchwyt = -1;
  if (!OtwartoPlik(&uchwyt, nazwa, TrybOdczyt)) return OdczytUstawien::BrakPliku;
  // Lines ended by LF alone, a CR before it then taken off the text.
  char dotad[sizeof KoniecLinii];
  std::memcpy(dotad, KoniecLinii, sizeof dotad);
  // KoniecLinii is shared by all line reading, so from here every path must reach the restore
  // below.
  if (konce == KonceLiniiUstawien::Dowolne) std::strcpy(KoniecLinii, "\n");
  OdczytUstawien wynik = OdczytUstawien::Przeczytany;
  char linia[256], pole[256];
  while (u.pola.size() < static_cast<size_t>(LiczbaUstawien)) {
    uint8_t zlaLinia = 0;
    if (OdczytanoZPlikuLinieDanych(uchwyt, linia, &zlaLinia)) {
      const size_t dl = std::strlen(linia);
      if (konce == KonceLiniiUstawien::Dowolne && dl > 0 && linia[dl - 1] == '\r') linia[dl - 1] = '\0';
      // A data line without a field still takes its place, or later settings would shift.
      u.pola.emplace_back(NapisZawieraDana(linia, 1, pole) ? pole : "");
    } else if (!zlaLinia) {
      // The reader fails with zlaLinia 0 both at the end and on a line over 255 characters; bytes
      // still unread tell the second case.
      if (!Moje_feof(uchwyt)) wynik = OdczytUstawien::ZaDlugaLinia;
      break;
    }
  }
  std::memcpy(KoniecLinii, dotad, sizeof dotad);
  ZamknieciePliku(&uchwyt);
  return wynik;
}

ZapisUstawien ZapisaniePlikuUstawien(const char *nazwa, const PlikUstawien &u) {
  for (const std::string &p : u.pola)
    if (p.size() > NajdluzszePole) return ZapisUstawien::ZaDlugiePole;
  int uchwyt = -1;
  errno = 0;
  if (!OtwartoPlik(&uchwyt, nazwa, TrybNowy)) return ZapisUstawien::BladZapisu;
  bool dobrze = true;
  for (const std::string &p : u.pola)
    if (dobrze) dobrze = ZapisanoDoPlikuLinieDanych(uchwyt, p.c_str());
  // Closing may change errno, so the write's reason is kept across it.
  const int blad = errno;
  ZamknieciePliku(&uchwyt);
  errno = blad;
  return dobrze ? ZapisUstawien::Zapisany : ZapisUstawien::BladZapisu;
}
