/*
 * Turns the command line into a Polecenie and translates between command letters, command words
 * and report names. OdczytaniePolecenia first sorts all arguments into options and positional
 * words, in any order, and only then judges whether they fit together, using Liczba for numbers
 * and KodRozkazu for the driver command. The table Nazwy serves both directions: KodRozkazu looks
 * up what is sent, NazwaRaportu what comes back.
 */
#include "tools/server/polecenia.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// The command letters and words repeat the table Nazwy, and so does the error text for an unknown
// driver command; a new command has to be added in all three places.
const char TekstUzycia[] =
    "Usage: morvidt-server --message N watch\n"
    "  or:  morvidt-server --message N send ID COMMAND [--wait]\n"
    "\n"
    "Speaks the server link of drivers built on the morvidt driver framework: window\n"
    "message N (the number of the drivers' settings file, 1 to 4294967295) on the\n"
    "D-Bus session bus.\n"
    "\n"
    "  watch  prints every driver report as it arrives, one line each: the driver's\n"
    "         identity, the report (AVAILABLE, COUNTER, LINES, OUTLINES, SUSPEND,\n"
    "         RESUME, BREAK) and its value; until interrupted.\n"
    "  send   posts one command to the driver of identity ID: a available, b break,\n"
    "         c counter, l lines, o outlines, s suspend, r resume (letter or word).\n"
    "         --wait: waits up to a second for the driver's answer and prints it.\n"
    "\n"
    "  --message N  the window message number of the server link (required)\n"
    "  --wait       send: wait up to a second for the driver's answer\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Numbers are decimal or hexadecimal with 0x. Exit status: 0 done, 1 no answer\n"
    "(--wait), 64 bad arguments, 69 no D-Bus session bus.\n";

namespace {

struct Nazwa {
  char kod;
  const char *rozkaz;
  const char *raport;
};

// NazwaRaportu relies on each report name starting with the capital of its code, so a row that
// breaks this would never be found by its report.
constexpr Nazwa Nazwy[] = {
    {'a', "available", "AVAILABLE"}, {'b', "break", "BREAK"},       {'c', "counter", "COUNTER"},
    {'l', "lines", "LINES"},         {'o', "outlines", "OUTLINES"}, {'s', "suspend", "SUSPEND"},
    {'r', "resume", "RESUME"},
};

bool Liczba(const char *tekst, uint32_t &wartosc) {
  // strtoull itself would skip a leading space and accept a sign, turning "-1" into a huge value,
  // so these are refused first. A missing argument arrives here as null.
  if (tekst == nullptr || *tekst == '\0' || *tekst == '-' || *tekst == '+' || *tekst == ' ') return false;
  errno = 0;
  char *koniec = nullptr;
  const unsigned long long v = std::strtoull(tekst, &koniec, 0);
  // Refuses trailing text ("12x" stops at the x) and values over 32 bits: 4294967296 fits v but
  // not wartosc. wartosc is written only on success.
  if (errno != 0 || *koniec != '\0' || v > UINT32_MAX) return false;
  wartosc = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// Matching is exact and case-sensitive: "c" and "counter" give 'c', while "C", "count" and an
// empty text give 0. tekst must not be null.
char KodRozkazu(const char *tekst) {
  for (const Nazwa &n : Nazwy)
    if ((tekst[0] == n.kod && tekst[1] == '\0') || std::strcmp(tekst, n.rozkaz) == 0) return n.kod;
  return 0;
}

// 'C' finds the row of 'c' and gives "COUNTER". For an unnamed code the result points into the
// caller's litera, so it is valid only as long as that buffer.
const char *NazwaRaportu(char kod, char (&litera)[2]) {
  for (const Nazwa &n : Nazwy)
    if (n.raport[0] == kod && n.kod == kod - 'A' + 'a') return n.raport;
  litera[0] = kod;
  litera[1] = '\0';
  return litera;
}

bool OdczytaniePolecenia(int argc, char **argv, Polecenie &polecenie, std::string &blad) {
  polecenie = Polecenie{};
  const char *pozycyjne[4];
  int liczbaPozycyjnych = 0;
  bool pomoc = false, wersja = false, jestNumer = false;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      pomoc = true;
    } else if (std::strcmp(a, "--version") == 0) {
      wersja = true;
    } else if (std::strcmp(a, "--wait") == 0) {
      polecenie.czekanie = true;
    } else if (std::strcmp(a, "--message") == 0 || std::strncmp(a, "--message=", 10) == 0) {
      // "--message" has 9 characters, so a[9] is either '=' or the end of the string. In the
      // second form the next argument is consumed whatever it looks like, and null stands for none
      // left.
      const char *wartosc = a[9] == '=' ? a + 10 : (i + 1 < argc ? argv[++i] : nullptr);
      if (!Liczba(wartosc, polecenie.numer) || polecenie.numer == 0) {
        blad = "--message needs a window message number from 1 to 4294967295";
        if (wartosc != nullptr) blad += std::string(", not '") + wartosc + "'";
        return false;
      }
      jestNumer = true;
    } else if (a[0] == '-' && a[1] != '\0') {
      blad = std::string("unknown option '") + a + "'";
      return false;
    } else if (liczbaPozycyjnych < 4) {
      pozycyjne[liczbaPozycyjnych++] = a;
    } else {
      blad = std::string("unexpected argument '") + a + "'";
      return false;
    }
  }
  // Tested after the whole loop, so a bad option is reported even next to --help. Help wins over
  // --version and needs no assignment, since rodzaj starts as Pomoc.
  if (pomoc) return true;
  if (wersja) {
    polecenie.rodzaj = Polecenie::Rodzaj::Wersja;
    return true;
  }
  if (liczbaPozycyjnych == 0) {
    blad = "no command: watch or send";
    return false;
  }
  if (!jestNumer) {
    blad = "--message N is required";
    return false;
  }
  if (std::strcmp(pozycyjne[0], "watch") == 0) {
    if (liczbaPozycyjnych != 1 || polecenie.czekanie) {
      // The count is at least 1 here, so a count other than 1 means pozycyjne[1] exists.
      blad = liczbaPozycyjnych != 1 ? std::string("watch takes no further arguments, not '") + pozycyjne[1] + "'"
                                    : "--wait is an option of send only";
      return false;
    }
    polecenie.rodzaj = Polecenie::Rodzaj::Obserwacja;
    return true;
  }
  if (std::strcmp(pozycyjne[0], "send") == 0) {
    // The array holds one word more than send takes, so that the surplus one can be named here; a
    // fifth is already refused in the loop.
    if (liczbaPozycyjnych > 3) {
      blad = std::string("unexpected argument '") + pozycyjne[3] + "'";
      return false;
    }
    if (liczbaPozycyjnych != 3) {
      blad = "send needs a driver identity and a command";
      return false;
    }
    if (!Liczba(pozycyjne[1], polecenie.sterownik)) {
      blad = std::string("the driver identity must be a number from 0 to 4294967295, not '") + pozycyjne[1] + "'";
      return false;
    }
    polecenie.rozkaz = KodRozkazu(pozycyjne[2]);
    if (polecenie.rozkaz == 0) {
      blad = std::string("unknown driver command '") + pozycyjne[2] + "' (available, break, counter, lines, outlines, suspend, resume)";
      return false;
    }
    polecenie.rodzaj = Polecenie::Rodzaj::Wyslanie;
    return true;
  }
  blad = std::string("unknown command '") + pozycyjne[0] + "': watch or send";
  return false;
}
