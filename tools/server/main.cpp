// morvidt-server: the supervising server's side of the server link, from a terminal
// or a script.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "driver/serwer.h"
#include "platform/win/winmessages.h"
#include "tools/server/polecenia.h"

namespace {

// Says why the bus is out of reach, as the window-message queue of this thread found.
int BrakMagistrali() {
  const char *powod = win::BroadcastQueueProblem();
  std::fprintf(stderr, "morvidt-server: cannot reach the D-Bus session bus: %s\n",
               *powod != '\0' ? powod : "it went away");
  return StatusBrakMagistrali;
}

void Wypisanie(uint32_t nadawca, char kod, uint32_t wartosc) {
  char litera[2];
  std::printf("%u %s %u\n", nadawca, NazwaRaportu(kod, litera), wartosc);
  // Output to a pipe is buffered in blocks, so without the flush a script would see reports late.
  std::fflush(stdout);
}

int Obserwacja() {
  if (!win::OpenBroadcastQueue()) return BrakMagistrali();
  std::fprintf(stderr, "morvidt-server: watching message %u\n", IdKomunikatu);
  for (;;) {
    uint32_t wartosc = 0, nadawca = 0;
    // Code 0 means nothing is queued; all waiting reports are printed before the wait below.
    while (const uint8_t kod = OdebranieKomunikatu(StronaSerwera, &wartosc, &nadawca))
      Wypisanie(nadawca, static_cast<char>(kod), wartosc);
    // The bus went away: reading finds nothing more, so say so rather than wait forever.
    if (!win::WaitMessage()) return BrakMagistrali();
  }
}

int Wyslanie(const Polecenie &p) {
  // Posting opens the queue first, so the answer cannot slip past.
  if (!WyslanieKomunikatu(StronaSerwera, static_cast<uint8_t>(p.rozkaz), 0, p.sterownik))
    return BrakMagistrali();
  if (!p.czekanie) return StatusOk;
  // A driver answers with the capital of the command letter: 'c' (99) gives 99 - 97 + 65 = 67,
  // 'C'.
  const char odpowiedz = static_cast<char>(p.rozkaz - 'a' + 'A');
  const auto koniec = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // The queue is read at least once, and the steady clock keeps the limit unaffected by changes of
  // the system time.
  do {
    uint32_t wartosc = 0, nadawca = 0;
    // Reports from other drivers, or with another code, are taken off the queue and dropped while
    // waiting.
    while (const uint8_t kod = OdebranieKomunikatu(StronaSerwera, &wartosc, &nadawca)) {
      if (nadawca == p.sterownik && kod == odpowiedz) {
        Wypisanie(nadawca, static_cast<char>(kod), wartosc);
        return StatusOk;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < koniec);
  std::fprintf(stderr, "morvidt-server: no answer from driver %u\n", p.sterownik);
  return StatusBrakOdpowiedzi;
}

}  // namespace

int main(int argc, char **argv) {
  Polecenie polecenie;
  std::string blad;
  if (!OdczytaniePolecenia(argc, argv, polecenie, blad)) {
    // One line: what is wrong, and where to look.
    std::fprintf(stderr, "morvidt-server: %s (try 'morvidt-server --help')\n", blad.c_str());
    return StatusUzycie;
  }
  IdKomunikatu = polecenie.numer;
  // Only the link's number comes from the bus: a flood of others costs nothing here.
  win::FilterBroadcastQueue(IdKomunikatu);
  switch (polecenie.rodzaj) {
    case Polecenie::Rodzaj::Pomoc:
      std::fputs(TekstUzycia, stdout);
      return StatusOk;
    case Polecenie::Rodzaj::Wersja:
      std::printf("morvidt-server %s\n", MORVIDT_VERSION);
      return StatusOk;
    case Polecenie::Rodzaj::Obserwacja:
      return Obserwacja();
    case Polecenie::Rodzaj::Wyslanie:
      return Wyslanie(polecenie);
  }
  return StatusOk;
}
