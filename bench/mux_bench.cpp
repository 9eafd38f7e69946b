// One article exchange 0xAC (answer 1, data 2, reply 36) in a frame through the
// simulated multiplexer: paced at 19200 bit/s (10 bits a character), where it should
// take little more than the wire time of its two frames and of the register's bytes on
// the multiplexer's line to the register, and delivered at once, where
// the time is the link's, the exchange's, the byte layer's and the port layer's own
// (the simulated multiplexer's and register's work included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "driver/laczekasy.h"
#include "driver/ramkowe.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "sim/muxdevice.h"
#include "support/ramka.h"
#include "tests/common/simport.h"
#include "tests/common/wirebench.h"

namespace {

constexpr unsigned Port = 14;
// The command frame: header and a body of 9 + 2 data bytes (13 on the line); the
// answer frame: header and a body of length, status, ACK, the 36-byte reply and CRC
// (41 bytes, 47 on the line). 70 characters of 10 bits.
constexpr int FrameBytes = 5 + DlugoscNaLinii(9 + 2) + 5 + DlugoscNaLinii(4 + 1 + 36);
static_assert(FrameBytes == 70);
// Behind the multiplexer, the register's own line at 9600 bit/s: escape, command and
// the two data bytes to it, ACK and the 37-byte reply back (42 characters).
constexpr int RegisterBytes = 4 + 1 + 37;
constexpr double WireSeconds = FrameBytes * 10.0 / 19200.0 + RegisterBytes * 10.0 / 9600.0;

void ArticleExchange(benchmark::State &state, bool paced, bool fineTimers) {
  testcommon::FineTimers timers(fineTimers);
  sim::RegisterData data;
  data.capacity = 10;
  data.articles[7] = sim::Article{"CHLEB ZWYKLY", 1, 1, 0, 1, 0, 349, 590001, 0};
  auto device = std::make_shared<sim::MuxDevice>();
  device->SetRegister(3, data);
  testcommon::SimPort port(Port, "mux-bench", device, paced);
  bool opened = OtwarcieLacza(Port, 19200);
  timers.Restore();
  if (!opened) {
    state.SkipWithError("the simulated multiplexer's port did not open");
    return;
  }
  ZerowanieStanuRamkowego();
  TrybRamkowy = true;
  KanalMultipleksera = 3;
  PredkoscZadana = 9600;
  std::memcpy(HasloMultipleksera, "00000000", 9);
  PierwszaWymiana = false;
  // per_wire: the time per exchange over the wire time of the two frames.
  testcommon::MeasureOverTheWire(state, WireSeconds, []() -> const char * {
    BuforRozkazu[0] = 7;
    BuforRozkazu[1] = 0;
    KodWyniku = 0;
    WykonanieRozkazu(0xAC, 1, 2, 36);
    benchmark::DoNotOptimize(BuforOdpowiedzi);
    if (KodWyniku == 0) return nullptr;
    static char why[64];
    std::snprintf(why, sizeof why, "the exchange failed with result %u", KodWyniku);
    return why;
  });
  ZamkniecieLacza();
}

void BM_FramedArticlePaced(benchmark::State &state) { ArticleExchange(state, true, false); }
void BM_FramedArticlePacedFineTimers(benchmark::State &state) { ArticleExchange(state, true, true); }
void BM_FramedArticleInstant(benchmark::State &state) { ArticleExchange(state, false, false); }

}  // namespace

// Two seconds at least: the paced figure is a ratio to be read against a bound.
BENCHMARK(BM_FramedArticlePaced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FramedArticlePacedFineTimers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FramedArticleInstant)->Unit(benchmark::kMicrosecond)->UseRealTime();
