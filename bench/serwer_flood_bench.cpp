// A driver's exchanges with its server link set up, while another program floods the
// session bus with window messages of other numbers (10,000 a second, the rate of a
// busy desktop or a misbehaving program). The bus delivers the driver its link's
// number alone, so the flood must leave the run's time within 1.1 times its time
// without one. The register is simulated at 9600 bit/s, so the time is mostly the
// wire's. Run under a bus of its own:
//   dbus-run-session build/bench/serwer_flood_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "driver/laczekasy.h"
#include "driver/serwer.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "platform/win/winmessages.h"
#include "sim/registerdevice.h"
#include "tests/common/simport.h"

namespace {

constexpr uint32_t Numer = 0xC0DE;
constexpr unsigned Port = 15;
constexpr int Wymiany = 200;

// Posts `rate` messages a second of numbers other than the link's, from a thread of
// its own whose queue takes none of them back.
class Zalew {
 public:
  explicit Zalew(int rate) {
    if (rate == 0) return;
    watek_ = std::thread([this, rate] {
      win::FilterBroadcastQueue(1);
      const auto odstep = std::chrono::microseconds(1000000 / rate);
      auto nastepny = std::chrono::steady_clock::now();
      for (uint32_t i = 0; !koniec_; ++i) {
        win::PostMessageA(win::HWND_BROADCAST, Numer + 1 + i % 1000, i, 0);
        nastepny += odstep;
        std::this_thread::sleep_until(nastepny);
      }
    });
  }
  ~Zalew() {
    koniec_ = true;
    if (watek_.joinable()) watek_.join();
  }

 private:
  std::atomic<bool> koniec_{false};
  std::thread watek_;
};

void BM_ExchangesUnderAFlood(benchmark::State &state) {
  sim::RegisterData data;
  data.type = 0x16;
  data.number = "07";
  auto device = std::make_shared<sim::CashRegisterDevice>(data);
  testcommon::SimPort port(Port, "flood-bench", device, true);
  if (!OtwarcieLacza(Port, 9600)) {
    state.SkipWithError("the simulated register's port does not open");
    return;
  }
  ZerowanieStanuSerwera();
  NumerKomunikatuUstawien = Numer;
  ZgloszenieDostepnosci();
  if (!win::OpenBroadcastQueue()) {
    state.SkipWithError("no D-Bus session bus: run under dbus-run-session");
    ZamkniecieLacza();
    return;
  }
  Zalew zalew(static_cast<int>(state.range(0)));
  PierwszaWymiana = false;
  for (auto _ : state) {
    for (int i = 0; i < Wymiany; ++i) {
      KodWyniku = 0;
      WykonanieRozkazu(0xC0, 3, 0, 0);
      if (KodWyniku != 0) {
        state.SkipWithError("an exchange failed");
        break;
      }
    }
  }
  ZamkniecieLacza();
}
BENCHMARK(BM_ExchangesUnderAFlood)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
