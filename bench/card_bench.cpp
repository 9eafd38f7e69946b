// The two card commands against the simulated reader paced at the wire speed
// (19200 bit/s, 11 bits a character: start, 8 data, parity, stop): a full card read
// (18 status reads, 17 block reads: 1158 characters) and a full write with its
// verification (34 status reads, 34 block reads, 17 block writes: 2941 characters).
// Each should take at most 1.10 times the wire time of its characters; per_wire is
// that ratio, wire_chars the characters counted on the line. The instant variants
// deliver every character at once: their time is the software's own. low_latency is 1
// when the port could hold its low wake-up latency request (root, or the udev rule of
// scripts/udev); without it idle CPUs wake slower and the paced ratios grow.
// The write with its backup is morvidt-cli's write: the card read whole and saved in a
// new file of the state directory before the same write; against the write alone it
// shows what the backup costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "editor/kroki.h"
#include "editor/odczyt.h"
#include "editor/stan.h"
#include "editor/zapis.h"
#include "morvidt.h"
#include "platform/ports/lowlatency.h"
#include "platform/win/messagebox.h"
#include "sim/readerdevice.h"
#include "tests/common/env.h"
#include "tests/common/simport.h"
#include "tests/common/tempdir.h"
#include "tools/cli/backup.h"

namespace {

constexpr uint8_t Port = 12;
constexpr double CharacterSeconds = 11.0 / 19200.0;

// Runs one card command per iteration on a freshly attached reader, paced at the wire
// speed when state.range(0) is 1. The card in the reader holds `fill` in every cell.
template <typename Command>
void CardCommand(benchmark::State &state, Command command, uint8_t fill = 0) {
  auto device = std::make_shared<sim::ReaderDevice>();
  sim::CardMemory card;
  card.fill(fill);
  device->Reader().SetCard(card);
  testcommon::SimPort port(Port, "card-bench", device, state.range(0) != 0);
  ZrodloNumeruPortu previousPort = UstawienieZrodlaNumeruPortu([] { return Port; });
  int boxes = 0;
  vcl::MessageBoxHandler previousBox = vcl::SetMessageBoxHandler([&boxes](const char *, const char *, unsigned) {
    ++boxes;
    return vcl::IDOK;
  });

  double seconds = 0;
  size_t characters = 0;
  for (auto _ : state) {
    device->Reader().ClearConversation();
    auto start = std::chrono::steady_clock::now();
    bool ok = command();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    seconds += elapsed.count();
    characters = device->Reader().Conversation().size();
    if (!ok || boxes != 0) {
      state.SkipWithError("the card command failed");
      break;
    }
  }
  // Sampled while the port is still open, within its request's linger.
  const bool lowLatency = win::LowWakeLatencyInForce();

  OdinicjowanoPortSzeregowyDlaDKW();
  vcl::SetMessageBoxHandler(std::move(previousBox));
  UstawienieZrodlaNumeruPortu(std::move(previousPort));

  if (state.iterations() > 0) {
    const double wire = static_cast<double>(characters) * CharacterSeconds;
    state.counters["wire_chars"] = static_cast<double>(characters);
    state.counters["wire_ms"] = wire * 1e3;
    state.counters["per_wire"] = seconds / (static_cast<double>(state.iterations()) * wire);
    state.counters["low_latency"] = lowLatency;
  }
}

void BM_CardRead(benchmark::State &state) {
  ZerowanieStanuEdytora();
  CardCommand(state, [] { return OdczytanoKarte(); });
}

// A fresh editor holding the card data that the writes store.
bool CardDataTaken(benchmark::State &state) {
  ZerowanieStanuEdytora();
  std::string records[LiczbaRekordow];
  std::string_view fields[LiczbaRekordow];
  for (int i = 0; i < LiczbaRekordow; ++i) {
    records[i] = std::string(DlugoscRekordu - 2, '0') + std::to_string(10 + i);
    fields[i] = records[i];
  }
  if (PrzyjetoDaneKarty(9, fields)) return true;
  state.SkipWithError("the card data was refused");
  return false;
}

// The write without the data file: port opening, the stores and the read-back.
void BM_CardWriteVerified(benchmark::State &state) {
  if (!CardDataTaken(state)) return;
  CardCommand(state, [] { return OtwarciePortuCzytnika() && ZapisanieKarty(); });
}

// The same write after the card was read whole and saved as a backup.
void BM_CardWriteWithBackup(benchmark::State &state) {
  if (!CardDataTaken(state)) return;
  testcommon::TempDir home("card-bench");
  if (home.Path().empty()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  testcommon::ScopedEnv state_home("XDG_STATE_HOME", home.Path());
  cli::CardData wanted;
  wanted.Keep();
  CardCommand(state, [&wanted] {
    std::string path, reason;
    if (!OdczytanoKarte() || !cli::SaveBackup({}, path, reason)) return false;
    wanted.Restore();
    return OtwarciePortuCzytnika() && ZapisanieKarty();
  }, '1');  // a blank card's zero bytes are no text a backup file can hold
}

}  // namespace

BENCHMARK(BM_CardRead)->ArgName("paced")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CardWriteVerified)->ArgName("paced")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CardWriteWithBackup)->ArgName("paced")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CardRead)->ArgName("paced")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CardWriteVerified)->ArgName("paced")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CardWriteWithBackup)->ArgName("paced")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
