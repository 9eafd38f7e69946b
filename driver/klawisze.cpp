/*
 * Presses the register's keys and reads back its numbered texts, one exchange at a time. Each
 * exchange fills BuforRozkazu, runs WykonanieRozkazu and judges the outcome by KodWyniku, so the
 * buffers hold only the latest exchange. Longer entries are chains of NacisniecieKlawisza that
 * stop at the first failure, which leaves the register wherever the keys so far have brought it.
 */
#include "driver/klawisze.h"

#include <cstring>

#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "platform/win/win32.h"
#include "support/napisy.h"

void (*HakCzekaniaKlawisza)(uint32_t) = nullptr;

namespace {

constexpr uint8_t RozkazKlawisz = 0xF9;  // answer 1, data 2 (code, complement), reply 1
constexpr uint8_t RozkazTekst = 0x9D;    // answer 1, data 1 (number), reply 42
constexpr uint32_t CzasPoKlawiszu = 100;  // ms for the register to take the key in
constexpr int IleWycofan = 10;           // ESC presses that leave the deepest menu

struct TKlawisz {
  char znak;
  uint8_t kod;
};

const TKlawisz Klawisze[] = {
    {'0', 0x0E}, {'1', 0x0C}, {'2', 0x14}, {'3', 0x0D}, {'4', 0x12},
    {'5', 0x0B}, {'6', 0x13}, {'7', 0x09}, {'8', 0x11}, {'9', 0x0A},
    {KlawiszCR, 0x16}, {KlawiszESC, 0x15}, {KlawiszFunkcji, 0x4D},
};

void Czekanie(uint32_t ms) {
  if (HakCzekaniaKlawisza)
    HakCzekaniaKlawisza(ms);
  else
    win::Sleep(ms);
}

}  // namespace

bool KodKlawisza(char znak, uint8_t *kod) {
  for (const TKlawisz &k : Klawisze) {
    if (k.znak == znak) {
      *kod = k.kod;
      return true;
    }
  }
  return false;
}

bool NacisniecieKlawisza(char znak, bool czekanie) {
  uint8_t kod;
  if (!KodKlawisza(znak, &kod)) return false;
  BuforRozkazu[0] = kod;
  // The complement of the key code: '5' goes out as 0x0B, 0xF4. The cast drops the high bits that
  // promotion to int sets.
  BuforRozkazu[1] = static_cast<uint8_t>(~kod);
  WykonanieRozkazu(RozkazKlawisz, 1, 2, 1);
  if (KodWyniku == Wynik::Sukces && czekanie) Czekanie(CzasPoKlawiszu);
  return KodWyniku == Wynik::Sukces;
}

bool WpisanieKodu(uint8_t wartosc, bool czekanie) {
  // Leading zeros are kept: 65 becomes '0', '6', '5', CR. Three digits suffice, as a uint8_t ends
  // at 255.
  const char klawisze[] = {static_cast<char>('0' + wartosc / 100),
                           static_cast<char>('0' + wartosc / 10 % 10),
                           static_cast<char>('0' + wartosc % 10), KlawiszCR};
  for (int i = 0; i < 4; ++i)
    if (!NacisniecieKlawisza(klawisze[i], czekanie && i == 3)) return false;
  return true;
}

bool KlawiszeWycofania() {
  for (int i = 0; i < IleWycofan; ++i)
    if (!NacisniecieKlawisza(KlawiszESC, true)) return false;
  return true;
}

bool KlawiszeFunkcji7() {
  return KlawiszeWycofania() && NacisniecieKlawisza(KlawiszFunkcji, true) &&
         NacisniecieKlawisza('7', true) && NacisniecieKlawisza(KlawiszCR, true);
}

// Does not back out of menus first: the keys act on whatever state the register is in. An empty
// text sends just the three selecting keys.
bool WpisanieTekstu(uint8_t cyfra, const char *tekst) {
  if (!NacisniecieKlawisza(static_cast<char>('0' + cyfra), true) ||
      !NacisniecieKlawisza('1', true) || !NacisniecieKlawisza(KlawiszCR, true))
    return false;
  for (const char *z = tekst; *z; ++z)
    if (!WpisanieKodu(static_cast<uint8_t>(*z), true)) return false;
  return true;
}

bool OdczytanieTekstu(uint8_t numer, char *tekst) {
  BuforRozkazu[0] = numer;
  WykonanieRozkazu(RozkazTekst, 1, 1, 42);
  // Cleared before the result is checked, so a failed read leaves an empty text, not an old one.
  ZerowanieNapisu(tekst);
  if (KodWyniku != Wynik::Sukces) return false;
  // The first byte after the status names the length; the text follows it.
  int dlugosc;
  // The 42 reply bytes are the status, this length code and 40 characters; with code 1 only the
  // first 20 are taken.
  switch (BuforOdpowiedzi[0]) {
    case 0: dlugosc = 40; break;
    case 1: dlugosc = 20; break;
    // The exchange itself succeeded, so the error has to be set here.
    default: KodWyniku = Wynik::NiepoprawnaOdpowiedz; return false;
  }
  for (int i = 1; i <= dlugosc; ++i) DopisanieZnaku(tekst, static_cast<char>(BuforOdpowiedzi[i]));
  return true;
}

bool PorownanieTekstu(uint8_t numer, const char *oczekiwany) {
  char tekst[RozmiarNapisu];
  // False covers both a failed read and a different text; KodWyniku is still Sukces in the second
  // case.
  return OdczytanieTekstu(numer, tekst) && NapisyRowne(tekst, oczekiwany);
}
