// What the benchmarks of a link over a simulated line share: finer timers for the
// port's threads while it opens, and the measured loop with the figures every such
// benchmark reports. Benchmarks only (it needs Google Benchmark).
#pragma once

#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <chrono>

#include "platform/ports/lowlatency.h"

namespace testcommon {

// While on, the calling thread and the threads it starts (the port's, as it opens) have
// a timer slack of 1 ns instead of the default 50 us, so that they wake at the
// simulator's paced deadlines. The slack before comes back with Restore, or at the end.
class FineTimers {
 public:
  explicit FineTimers(bool on) : slack_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (on) prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  }
  ~FineTimers() { Restore(); }
  FineTimers(const FineTimers &) = delete;
  FineTimers &operator=(const FineTimers &) = delete;

  void Restore() {
    if (slack_ > 0) prctl(PR_SET_TIMERSLACK, slack_, 0, 0, 0);
    slack_ = 0;
  }

 private:
  int slack_;
};

// Runs `step` once an iteration on the open port: it returns null, or why it failed
// (the benchmark is then skipped with that reason). Then, with the port still open,
// counts low_latency (1 when the port's low wake-up latency request was in force:
// root, or the udev rule of scripts/udev), wire_ms (the wire time of one step) and
// per_wire (the time per step over its wire time: at most 1.10 when paced is the
// target).
template <class Step>
void MeasureOverTheWire(benchmark::State &state, double wireSeconds, Step step) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (const char *failed = step()) {
      state.SkipWithError(failed);
      break;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["low_latency"] = win::LowWakeLatencyInForce();
  state.counters["wire_ms"] = wireSeconds * 1e3;
  if (state.iterations() > 0) {
    state.counters["per_wire"] =
        elapsed.count() / (static_cast<double>(state.iterations()) * wireSeconds);
  }
}

}  // namespace testcommon
