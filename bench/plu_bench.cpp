// morvidt-plu dumping 200 (and 300) articles of layout A from the simulated register, the whole
// run in-process: start-up with identification and the record count search, the dump,
// the exit report. Paced at 9600 bit/s the run should take little more than the wire
// time of all its exchanges (10 bits a character, every character the register took or
// sent); delivered at once, the time is the framework's and the program's own. cpu_s is
// the CPU time of the whole process (every thread, the simulated register's too) per
// run: a simulated wire that keeps to its moments by spinning would show there.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sim/registerdevice.h"
#include "tools/drivers/plu/plu.h"
#include "tests/common/tempdir.h"
#include "tests/common/simport.h"

namespace {

constexpr double SecondsPerCharacter = 10.0 / 9600.0;

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void DumpOf(benchmark::State &state, bool paced, uint16_t articles) {
  namespace fs = std::filesystem;
  testcommon::WorkDir dir("morvidt-plu-bench");
  if (dir.Path().empty()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  std::ofstream("KONFIG.TXT", std::ios::binary) << "$7\tCOM14:9600:MUX0:1\t0\r\n";
  std::ofstream("WE.TXT", std::ios::binary) << "#7\r\n#\r\n#\r\n";

  sim::RegisterData data;
  data.type = 0x16;
  data.version = 3;
  data.identifier = "ZUM04511873";
  data.number = "07";
  data.capacity = articles;
  for (uint16_t n = 1; n <= articles; ++n)
    data.articles[n] = sim::Article{"ARTYKUL " + std::to_string(n), 1, 1, 0, 1, 0, 100u + n, n, 0};
  auto device = std::make_shared<sim::CashRegisterDevice>(data);
  testcommon::SimPort port(14, "plu-bench", device, paced);

  const char *const names[] = {"WE.TXT", "WY.TXT"};
  double elapsed = 0, wire = 0, cpu = 0;
  for (auto _ : state) {
    // Every run meets the register for the first time: identification and the search.
    fs::remove("ECRTBUF.TXT");
    device->Register().ClearConversation();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    const uint8_t result = PracaSterownikaPlu(names, 2);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += ProcessCpuSeconds() - cpuStart;
    wire += static_cast<double>(device->Register().Conversation().size()) * SecondsPerCharacter;
    if (result != 0) {
      state.SkipWithError(("morvidt-plu ended with " + std::to_string(result)).c_str());
      break;
    }
  }
  if (state.iterations() > 0 && wire > 0) {
    state.counters["wire_s"] = wire / static_cast<double>(state.iterations());
    // The target when paced: at most 1.10.
    state.counters["per_wire"] = elapsed / wire;
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  }
}

void BM_Plu200Paced(benchmark::State &state) { DumpOf(state, true, 200); }
void BM_Plu200Instant(benchmark::State &state) { DumpOf(state, false, 200); }
void BM_Plu300Paced(benchmark::State &state) { DumpOf(state, true, 300); }

}  // namespace

BENCHMARK(BM_Plu200Paced)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Plu300Paced)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Plu200Instant)->Unit(benchmark::kMillisecond)->UseRealTime();
