// One article exchange 0xAC (answer 1, data 2, reply 36) against the simulated register:
// paced at 9600 bit/s (10 bits a character), where it should take little more than the
// wire time of its 41 bytes, and delivered at once, where the time is the exchange's,
// the byte layer's and the port layer's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sys/prctl.h>

#include "driver/lacze.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "platform/win/wakelatency.h"
#include "sim/registerdevice.h"
#include "tests/common/simport.h"

namespace {

constexpr unsigned Port = 13;
// Escape, command, ACK, two data bytes, a 36-byte reply: 41 characters of 10 bits.
constexpr double WireSeconds = 41.0 * 10.0 / 9600.0;

// fineTimers: as in the reader's benchmark, the port's threads wake at the simulator's
// paced deadlines without the default 50 us of timer slack.
void ArticleExchange(benchmark::State &state, bool paced, bool fineTimers) {
  int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (fineTimers) prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  sim::RegisterData data;
  data.capacity = 10;
  data.articles[7] = sim::Article{"CHLEB ZWYKLY", 1, 1, 0, 1, 0, 349, 590001, 0};
  auto device = std::make_shared<sim::CashRegisterDevice>(data);
  testcommon::SimPort port(Port, "register-bench", device, paced);
  bool opened = OtwarcieLacza(Port, 9600);
  if (slack > 0) prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
  if (!opened) {
    state.SkipWithError("the simulated register's port did not open");
    return;
  }
  PierwszaWymiana = false;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    BuforRozkazu[0] = 7;
    BuforRozkazu[1] = 0;
    KodWyniku = 0;
    WykonanieRozkazu(0xAC, 1, 2, 36);
    if (KodWyniku != 0) {
      state.SkipWithError("the exchange failed");
      break;
    }
    benchmark::DoNotOptimize(BuforOdpowiedzi);
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["low_latency"] = win::detail::WakeLatencyInForce();
  ZamkniecieLacza();
  state.counters["wire_ms"] = WireSeconds * 1e3;
  // Time per exchange over the wire time: the target is at most 1.10 when paced.
  if (state.iterations() > 0) {
    state.counters["per_wire"] = elapsed.count() / (static_cast<double>(state.iterations()) * WireSeconds);
  }
}

void BM_ArticleExchangePaced(benchmark::State &state) { ArticleExchange(state, true, false); }
void BM_ArticleExchangePacedFineTimers(benchmark::State &state) { ArticleExchange(state, true, true); }
void BM_ArticleExchangeInstant(benchmark::State &state) { ArticleExchange(state, false, false); }

}  // namespace

BENCHMARK(BM_ArticleExchangePaced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArticleExchangePacedFineTimers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArticleExchangeInstant)->Unit(benchmark::kMicrosecond)->UseRealTime();
