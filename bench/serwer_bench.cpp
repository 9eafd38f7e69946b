// What the server link adds to a driver's work: the poll that precedes every register
// exchange when no command waits, and one report posted and taken back from the
// process's own queue (a full trip through the bus daemon).
#include <benchmark/benchmark.h>

#include "driver/serwer.h"
#include "driver/wynik.h"
#include "platform/win/winmessages.h"

namespace {

constexpr uint32_t Numer = 0xC0DE;

bool Przygotowanie(benchmark::State &state) {
  ZerowanieStanuSerwera();
  IdKomunikatu = Numer;
  IdSterownika = 4242;
  if (win::OpenBroadcastQueue()) return true;
  state.SkipWithError("no D-Bus session bus: run under dbus-run-session");
  return false;
}

void BM_PollWithoutCommands(benchmark::State &state) {
  if (!Przygotowanie(state)) return;
  for (auto _ : state) {
    ObslugaSerwera();
    benchmark::DoNotOptimize(KodWyniku);
  }
}
BENCHMARK(BM_PollWithoutCommands);

void BM_ReportRoundTrip(benchmark::State &state) {
  if (!Przygotowanie(state)) return;
  for (auto _ : state) {
    WyslanieKomunikatu(StronaSterownika, 'C', 1);
    uint32_t wartosc = 0;
    while (OdebranieKomunikatu(StronaSerwera, &wartosc) == 0) win::WaitMessage();
    benchmark::DoNotOptimize(wartosc);
  }
}
BENCHMARK(BM_ReportRoundTrip)->UseRealTime();

}  // namespace
