// Stop signals: the first ends the run in order, through the same door as the server's
// BREAK; a second ends the process at once.
#include <signal.h>

#include <initializer_list>

#include "driver/start.h"
#include "driver/wynik.h"

namespace {

volatile sig_atomic_t SygnalZakonczenia = 0;

constexpr int Sygnaly[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe work: the note, and the default action back for every stop
// signal, so that a second one ends the process however the run is doing.
void ObslugaSygnalu(int sygnal) {
  SygnalZakonczenia = sygnal;
  struct sigaction domyslna = {};
  domyslna.sa_handler = SIG_DFL;
  sigemptyset(&domyslna.sa_mask);
  for (int s : Sygnaly) sigaction(s, &domyslna, nullptr);
}

}  // namespace

void PrzechwycenieSygnalowZakonczenia() {
  SygnalZakonczenia = 0;
  struct sigaction obsluga = {};
  obsluga.sa_handler = ObslugaSygnalu;
  // Reads and writes of files and ports carry on where the signal found them.
  obsluga.sa_flags = SA_RESTART;
  sigemptyset(&obsluga.sa_mask);
  for (int s : Sygnaly) sigaddset(&obsluga.sa_mask, s);
  for (int s : Sygnaly) {
    struct sigaction dotychczasowa = {};
    if (sigaction(s, nullptr, &dotychczasowa) == 0 && dotychczasowa.sa_handler == SIG_IGN) continue;
    sigaction(s, &obsluga, nullptr);
  }
}

bool PrzerwanieSygnalem() {
  if (SygnalZakonczenia == 0) return false;
  KodWyniku = Wynik::PrzerwanieSerwera;
  return true;
}
