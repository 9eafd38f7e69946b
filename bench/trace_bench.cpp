// What the byte trace (MORVIDT_TRACE) costs a full card read on the simulated reader:
// each iteration reads the card once with the trace off and once with it on, in turn
// first one and then the other, so that a machine busy with other work weighs on both
// alike. traced_over_plain is the ratio of the two total times; the target is at most
// 1.02 paced at the wire speed (19200 bit/s), the card as a user waits for it. The
// instant variant delivers every character at once and shows the trace's cost against
// the software's own time alone; BM_TraceEvent is the cost of one event to the thread
// that records it. The trace goes to a file in the temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "editor/kroki.h"
#include "editor/odczyt.h"
#include "editor/stan.h"
#include "morvidt.h"
#include "platform/trace/traceprobe.h"
#include "platform/win/messagebox.h"
#include "platform/win/win32.h"
#include "sim/readerdevice.h"
#include "tests/common/simport.h"

namespace {

constexpr uint8_t kPort = 13;

double ReadSeconds(bool &ok) {
  auto start = std::chrono::steady_clock::now();
  ok = OdczytanoKarte();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

void BM_CardReadTraced(benchmark::State &state) {
  auto device = std::make_shared<sim::ReaderDevice>();
  testcommon::SimPort port(kPort, "trace-bench", device, state.range(0) != 0);
  const std::string file = "/tmp/morvidt-trace-bench-" + std::to_string(getpid()) + ".txt";
  ZrodloNumeruPortu previousPort = UstawienieZrodlaNumeruPortu([] { return kPort; });
  int boxes = 0;
  vcl::MessageBoxHandler previousBox = vcl::SetMessageBoxHandler([&boxes](const char *, const char *, unsigned) {
    ++boxes;
    return vcl::IDOK;
  });
  ZerowanieStanuEdytora();

  double plain = 0, traced = 0;
  int turn = 0;
  for (auto _ : state) {
    bool okPlain = false, okTraced = false;
    for (int k = 0; k < 2; ++k) {
      const bool on = (k + turn) % 2 == 1;
      if (on) setenv("MORVIDT_TRACE", file.c_str(), 1);
      else unsetenv("MORVIDT_TRACE");
      (on ? traced : plain) += ReadSeconds(on ? okTraced : okPlain);
    }
    ++turn;
    if (!okPlain || !okTraced || boxes != 0) {
      state.SkipWithError("the card read failed");
      break;
    }
  }

  unsetenv("MORVIDT_TRACE");
  OdinicjowanoPortSzeregowyDlaDKW();
  vcl::SetMessageBoxHandler(std::move(previousBox));
  UstawienieZrodlaNumeruPortu(std::move(previousPort));
  unlink(file.c_str());

  if (state.iterations() > 0 && plain > 0) {
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["traced_ms"] = traced / n * 1e3;
    state.counters["traced_over_plain"] = traced / plain;
  }
}

// What one event costs the thread that records it (a byte sent, here): the line waits
// this long, not for the writing. Events come here as fast as they can be made, far
// faster than the writer formats them, so batches are large; on a real line (two
// events a character) it costs less.
void BM_TraceEvent(benchmark::State &state) {
  const std::string file = "/tmp/morvidt-trace-bench-" + std::to_string(getpid()) + ".txt";
  {
    setenv("MORVIDT_TRACE", file.c_str(), 1);
    const porttrace::Probe trace("trace-bench");
    unsetenv("MORVIDT_TRACE");
    if (!trace.On()) {
      state.SkipWithError("the trace is off");
      return;
    }
    uint8_t byte = 0;
    for (auto _ : state) trace.Sent(byte++, win::ODDPARITY);
  }
  unlink(file.c_str());
}

}  // namespace

BENCHMARK(BM_TraceEvent);
BENCHMARK(BM_CardReadTraced)->ArgName("paced")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CardReadTraced)->ArgName("paced")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
