// The software's own cost of one byte sent and one byte received through the I/O
// worker, on a loop-back plug that delivers at once (no wire time). The goal: under a
// tenth of one byte's wire time at the reader's line speed, 19200 bit/s with 11 bits
// a byte (start, 8 data, parity, stop), that is under about 57 us per round trip.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/ports/simdevice.h"
#include "platform/win/thread.h"
#include "serial/comm.h"
#include "serial/transfer.h"

namespace {

constexpr uint8_t Port = 9;
constexpr double ByteWireTimeUs = 11.0 * 1e6 / 19200.0;

bool OpenLoopBack() {
  setenv("MORVIDT_COM9", "sim:loop", 1);
  auto line = sim::FindLine("sim:loop");
  if (!line) return false;
  line->SetPaced(false);
  return InitPort(Port, 19200, 1, 1) == 0;
}

// Round trips on the loop-back plug. serveLineEvents: the window thread's loop also
// serves the line events each round trip raises (EV_TXEMPTY, EV_RXCHAR), as between
// reader operations; without it the line-event worker waits, as during one.
void RoundTrips(benchmark::State &state, bool serveLineEvents) {
  if (!OpenLoopBack()) {
    state.SkipWithError("cannot open the loop-back port");
    return;
  }
  uint8_t sent = 0, got = 0;
  for (auto _ : state) {
    if (!SendByte(sent) || !ReceiveByte(got) || got != sent) {
      state.SkipWithError("round trip failed");
      break;
    }
    if (serveLineEvents) vcl::CheckSynchronize();
    ++sent;
  }
  ClosePort();
  // Real time per round trip, in microseconds, against the budget.
  state.counters["budget_us"] = ByteWireTimeUs / 10.0;
}

void SendReceiveRoundTrip(benchmark::State &state) { RoundTrips(state, false); }
void SendReceiveRoundTripWithLineEvents(benchmark::State &state) { RoundTrips(state, true); }
BENCHMARK(SendReceiveRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SendReceiveRoundTripWithLineEvents)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
