// Stop signals: the first ends the run in order, through the same door as the server's
// BREAK; a second ends the process at once.
#include <signal.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "driver/powod.h"
#include "driver/sygnaly.h"
#include "driver/wynik.h"
#include "platform/win/winmessages.h"

namespace {

// The first stop signal, 0 before it. A lock-free atomic: handlers may run on any of the
// process's threads, at once.
std::atomic<int> SygnalZakonczenia{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int Sygnaly[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe work. The first signal is noted, and every stop signal gets its
// default action back, so that a later one ends the process however the run is doing. A
// second one that still found this handler (sent while the first was being noted, and
// taken by another thread) ends the process itself: raised again with the default
// action, it does so once this handler returns.
void ObslugaSygnalu(int sygnal) {
  struct sigaction domyslna = {};
  domyslna.sa_handler = SIG_DFL;
  sigemptyset(&domyslna.sa_mask);
  if (SygnalZakonczenia.exchange(sygnal) != 0) {
    sigaction(sygnal, &domyslna, nullptr);
    raise(sygnal);
    return;
  }
  for (int s : Sygnaly) sigaction(s, &domyslna, nullptr);
  // A suspended run waiting on the bus wakes and finds the note.
  win::InterruptWaitMessage();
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
  const int sygnal = SygnalZakonczenia;
  if (sygnal == 0) return false;
  KodWyniku = Wynik::PrzerwanieSerwera;
  UstawieniePowodu("stopped by the signal SIG%s", sigabbrev_np(sygnal) ? sigabbrev_np(sygnal) : "?");
  DopisanieDoPowodu("%s", sygnal == SIGINT ? " (Ctrl-C)" : "");
  return true;
}
