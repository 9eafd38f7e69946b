// morvidt-plu dumping 200 articles of layout A from the simulated register, the whole
// run in-process: start-up with identification and the record count search, the dump,
// the exit report. Paced at 9600 bit/s the run should take little more than the wire
// time of all its exchanges (10 bits a character, every character the register took or
// sent); delivered at once, the time is the framework's and the program's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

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

void DumpOf200(benchmark::State &state, bool paced) {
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
  data.capacity = 200;
  for (uint16_t n = 1; n <= 200; ++n)
    data.articles[n] = sim::Article{"ARTYKUL " + std::to_string(n), 1, 1, 0, 1, 0, 100u + n, n, 0};
  auto device = std::make_shared<sim::CashRegisterDevice>(data);
  testcommon::SimPort port(14, "plu-bench", device, paced);

  const char *const names[] = {"WE.TXT", "WY.TXT"};
  double elapsed = 0, wire = 0;
  for (auto _ : state) {
    // Every run meets the register for the first time: identification and the search.
    fs::remove("ECRTBUF.TXT");
    device->Register().ClearConversation();
    const auto start = std::chrono::steady_clock::now();
    const uint8_t result = PracaSterownikaPlu(names, 2);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  }
}

void BM_Plu200Paced(benchmark::State &state) { DumpOf200(state, true); }
void BM_Plu200Instant(benchmark::State &state) { DumpOf200(state, false); }

}  // namespace

BENCHMARK(BM_Plu200Paced)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Plu200Instant)->Unit(benchmark::kMillisecond)->UseRealTime();
