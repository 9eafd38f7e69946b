// What morvidt-server is asked to do, taken from its command line.
#pragma once

#include <cstdint>
#include <string>

// Exit statuses.
constexpr int StatusOk = 0;
constexpr int StatusBrakOdpowiedzi = 1;   // --wait: no answer within a second
constexpr int StatusUzycie = 64;          // bad arguments (EX_USAGE)
constexpr int StatusBrakMagistrali = 69;  // no D-Bus session bus (EX_UNAVAILABLE)

struct Polecenie {
  enum class Rodzaj { Pomoc, Wersja, Obserwacja, Wyslanie } rodzaj = Rodzaj::Pomoc;
  uint32_t numer = 0;      // --message: the link's window message number
  uint32_t sterownik = 0;  // send: the driver's identity
  char rozkaz = 0;         // send: the command code, 'a' ... 'z'
  bool czekanie = false;   // send --wait
};

// Reads the arguments; false on bad ones, with a reason in `blad` that names the bad
// argument.
bool OdczytaniePolecenia(int argc, char **argv, Polecenie &polecenie, std::string &blad);

// The command code of a letter or word ("c", "counter"), 0 for anything else.
char KodRozkazu(const char *tekst);

// The name of a report code ("COUNTER"); for codes without a name, the letter itself.
const char *NazwaRaportu(char kod, char (&litera)[2]);

extern const char TekstUzycia[];
