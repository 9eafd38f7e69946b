// One 30-byte block read with the byte-alone variant against the simulated reader:
// paced at the wire speed (19200 bit/s, 11 bits a character), where it should take
// little more than the wire time of its 66 bytes, and delivered at once, where the
// time is the link's and the port layer's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "reader/czytnik.h"
#include "sim/readerdevice.h"
#include "tests/common/simport.h"
#include "tests/common/wirebench.h"

namespace {

constexpr uint8_t Port = 11;
// 66 characters of 11 bits (start, 8 data, parity, stop) at 19200 bit/s.
constexpr double WireSeconds = 66.0 * 11.0 / 19200.0;

// fineTimers: the port's threads (which inherit the timer slack of the thread that
// opens the port) wake at their paced deadlines without the default 50 us of slack.
// Only the simulator's pacing runs on timers; a real port wakes on its descriptor.
void BlockRead(benchmark::State &state, bool paced, bool fineTimers) {
  testcommon::FineTimers timers(fineTimers);
  auto device = std::make_shared<sim::ReaderDevice>();
  testcommon::SimPort port(Port, "reader-bench", device, paced);
  bool opened = ZainicjowanoPortSzeregowyDlaDKW(Port);
  timers.Restore();
  if (!opened) {
    state.SkipWithError("the simulated reader's port did not open");
    return;
  }
  uint8_t buffer[DlugoscBloku];
  // per_wire: the time per block over its wire time.
  testcommon::MeasureOverTheWire(state, WireSeconds, [&buffer]() -> const char * {
    uint8_t r = OdczytanieBajtowZDKWirga(931, buffer);
    benchmark::DoNotOptimize(buffer);
    return r != ReaderOk ? "block read failed" : nullptr;
  });
  OdinicjowanoPortSzeregowyDlaDKW();
}

void BM_BlockReadPaced(benchmark::State &state) { BlockRead(state, true, false); }
void BM_BlockReadPacedFineTimers(benchmark::State &state) { BlockRead(state, true, true); }
void BM_BlockReadInstant(benchmark::State &state) { BlockRead(state, false, false); }

}  // namespace

BENCHMARK(BM_BlockReadPaced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockReadPacedFineTimers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockReadInstant)->Unit(benchmark::kMicrosecond)->UseRealTime();
