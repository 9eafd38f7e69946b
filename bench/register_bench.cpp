// One article exchange 0xAC (answer 1, data 2, reply 36) against the simulated register:
// paced at 9600 bit/s (10 bits a character), where it should take little more than the
// wire time of its 41 bytes, and delivered at once, where the time is the exchange's,
// the byte layer's and the port layer's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "driver/laczekasy.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "sim/registerdevice.h"
#include "tests/common/simport.h"
#include "tests/common/wirebench.h"

namespace {

constexpr unsigned Port = 13;
// Escape, command, ACK, two data bytes, a 36-byte reply: 41 characters of 10 bits.
constexpr double WireSeconds = 41.0 * 10.0 / 9600.0;

// fineTimers: as in the reader's benchmark, the port's threads wake at the simulator's
// paced deadlines without the default 50 us of timer slack.
void ArticleExchange(benchmark::State &state, bool paced, bool fineTimers) {
  testcommon::FineTimers timers(fineTimers);
  sim::RegisterData data;
  data.capacity = 10;
  data.articles[7] = sim::Article{"CHLEB ZWYKLY", 1, 1, 0, 1, 0, 349, 590001, 0};
  auto device = std::make_shared<sim::CashRegisterDevice>(data);
  testcommon::SimPort port(Port, "register-bench", device, paced);
  bool opened = OtwarcieLacza(Port, 9600);
  timers.Restore();
  if (!opened) {
    state.SkipWithError("the simulated register's port did not open");
    return;
  }
  PierwszaWymiana = false;
  testcommon::MeasureOverTheWire(state, WireSeconds, []() -> const char * {
    BuforRozkazu[0] = 7;
    BuforRozkazu[1] = 0;
    KodWyniku = 0;
    WykonanieRozkazu(0xAC, 1, 2, 36);
    benchmark::DoNotOptimize(BuforOdpowiedzi);
    return KodWyniku != 0 ? "the exchange failed" : nullptr;
  });
  ZamkniecieLacza();
}

void BM_ArticleExchangePaced(benchmark::State &state) { ArticleExchange(state, true, false); }
void BM_ArticleExchangePacedFineTimers(benchmark::State &state) { ArticleExchange(state, true, true); }
void BM_ArticleExchangeInstant(benchmark::State &state) { ArticleExchange(state, false, false); }

}  // namespace

BENCHMARK(BM_ArticleExchangePaced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArticleExchangePacedFineTimers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArticleExchangeInstant)->Unit(benchmark::kMicrosecond)->UseRealTime();
