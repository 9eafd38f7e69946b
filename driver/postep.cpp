#include "driver/postep.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Zegar = std::chrono::steady_clock;

// At most four drawings a second: a terminal over a slow link must not hold the dump up.
constexpr auto OdstepRysowania = std::chrono::milliseconds(250);
// The rate is shown once the dump has run this long; before, it would mostly be noise.
constexpr double PierwszaSekunda = 1.0;

struct TStanPostepu {
  bool rozpoczety = false;   // the first record came
  bool naTerminal = false;   // standard error is a terminal the line may use
  uint64_t zapowiedziane = 0;
  uint64_t zakonczone = 0;   // numbers of the ranges left behind
  uint32_t najnizszy = 0, najwyzszy = 0, ostatni = 0;
  Zegar::time_point poczatek, narysowano;
  size_t dlugoscLinii = 0;   // characters of the line on the terminal now; 0: none
};

TStanPostepu Stan;

void Wypisanie(const std::string &tekst) {
  const char *p = tekst.data();
  size_t reszta = tekst.size();
  while (reszta > 0) {
    const ssize_t n = write(STDERR_FILENO, p, reszta);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal gone is no reason to stop the dump
    p += n;
    reszta -= static_cast<size_t>(n);
  }
}

// Whether the line may be drawn: standard error is a terminal, and no byte trace writes
// its lines to it.
bool TerminalDlaLinii() {
  if (!isatty(STDERR_FILENO)) return false;
  const char *slad = std::getenv("MORVIDT_TRACE");
  return slad == nullptr || std::strcmp(slad, "-") != 0;
}

unsigned SzerokoscTerminala() {
  winsize w{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_col == 0) return 80;
  return w.ws_col;
}

std::string Czas(double sekundy) {
  const auto s = static_cast<unsigned long>(sekundy + 0.5);
  char tekst[32];
  if (s >= 3600)
    std::snprintf(tekst, sizeof tekst, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(tekst, sizeof tekst, "%lu:%02lu", s / 60, s % 60);
  return tekst;
}

void Rysowanie(Zegar::time_point teraz) {
  const double sekundy = std::chrono::duration<double>(teraz - Stan.poczatek).count();
  const uint64_t zrobione = Stan.zakonczone + (Stan.ostatni - Stan.najnizszy);
  const uint64_t wszystkie =
      Stan.zapowiedziane != 0 ? Stan.zapowiedziane : Stan.zakonczone + (Stan.najwyzszy - Stan.najnizszy + 1ull);
  // The last column stays free: a terminal that wraps there would put the cursor on the
  // next line, and the line could not be rewritten in place.
  const unsigned szerokosc = SzerokoscTerminala();
  std::string linia =
      TekstPostepu(program_invocation_short_name, zrobione, wszystkie, Stan.ostatni, sekundy, szerokosc - 1);
  const size_t dlugosc = linia.size();
  // Spaces cover what is left of a longer line before; a plain CR and spaces work on
  // every terminal, escape sequences or not.
  if (dlugosc < Stan.dlugoscLinii) linia.append(Stan.dlugoscLinii - dlugosc, ' ');
  Wypisanie("\r" + linia);
  Stan.dlugoscLinii = dlugosc > Stan.dlugoscLinii ? dlugosc : Stan.dlugoscLinii;
  Stan.narysowano = teraz;
}

}  // namespace

std::string TekstPostepu(const char *program, uint64_t zrobione, uint64_t wszystkie, uint32_t numer,
                         double sekundy, unsigned szerokosc) {
  std::string linia = std::string(program) + ": " + std::to_string(zrobione);
  if (wszystkie != 0) linia += "/" + std::to_string(wszystkie);
  linia += " articles, no. " + std::to_string(numer);
  if (sekundy >= PierwszaSekunda) {
    const double tempo = static_cast<double>(zrobione) / sekundy;
    char t[32];
    std::snprintf(t, sizeof t, ", %.1f/s", tempo);
    linia += t;
    if (wszystkie != 0 && tempo > 0 && zrobione <= wszystkie)
      linia += ", " + Czas(static_cast<double>(wszystkie - zrobione) / tempo) + " left";
  }
  if (szerokosc != 0 && linia.size() > szerokosc) linia.resize(szerokosc);
  return linia;
}

void PostepLiczbaArtykulow(uint64_t liczba) { Stan.zapowiedziane = liczba; }

void PostepArtykul(uint32_t numer, uint32_t najnizszy, uint32_t najwyzszy) {
  const Zegar::time_point teraz = Zegar::now();
  if (!Stan.rozpoczety) {
    Stan.rozpoczety = true;
    Stan.naTerminal = TerminalDlaLinii();
    Stan.poczatek = teraz;
  } else if (najnizszy != Stan.najnizszy || najwyzszy != Stan.najwyzszy || numer <= Stan.ostatni) {
    Stan.zakonczone += Stan.najwyzszy - Stan.najnizszy + 1ull;
  }
  Stan.najnizszy = najnizszy;
  Stan.najwyzszy = najwyzszy;
  Stan.ostatni = numer;
  // The first record is drawn at once, so that even a short dump shows where it is, and
  // so is the first one after the line was cleared for another message.
  if (Stan.naTerminal && (Stan.dlugoscLinii == 0 || teraz - Stan.narysowano >= OdstepRysowania)) Rysowanie(teraz);
}

void PostepWyczyszczenie() {
  if (Stan.dlugoscLinii == 0) return;
  Wypisanie("\r" + std::string(Stan.dlugoscLinii, ' ') + "\r");
  Stan.dlugoscLinii = 0;
}

void PostepKoniec() {
  PostepWyczyszczenie();
  Stan = TStanPostepu{};
}
