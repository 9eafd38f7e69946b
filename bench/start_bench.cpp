// A driver's start-up and exit report, the framework's own cost of a run: the settings
// file, the names, the files opened, the register's line found as the last of 99 in
// the configuration file, the header texts written to an appended output file, and the
// report with its result text from the comment file. The port is mapped to a device
// that does not exist, so the run ends at the port with result 62 and no register time
// is counted. With and without the archive directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/raport.h"
#include "driver/start.h"
#include "driver/wynik.h"
#include "support/plikiliniowe.h"
#include "tests/common/env.h"
#include "tests/common/tempdir.h"

namespace {

namespace fs = std::filesystem;

void Files(const fs::path &dir) {
  std::ofstream(dir / "ser.txt", std::ios::binary)
      << "$13:10\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n$MODKONF.TXT\r\n$ECRTBUF.TXT\r\n$0\r\n$0\r\n$0\r\n$1\r\n"
         "$0\r\n$0\r\n$0\r\n$0\r\n";
  std::ofstream konfig(dir / "KONFIG.TXT", std::ios::binary);
  konfig << "; the shop's registers\r\n";
  for (int n = 2; n <= 99; ++n) konfig << "$" << n << "\tCOM" << n << ":9600:MUX0:1\t0\tKASA-" << n << "\r\n";
  konfig << "$1\tCOM1:9600:MUX0:1\t0\tKASA-1\r\n";
  std::ofstream koment(dir / "KOMENT.TXT", std::ios::binary);
  for (int n = 1; n <= 232; ++n) koment << n << "\ttekst komunikatu " << n << "\r\n";
  std::ofstream(dir / "we.txt", std::ios::binary) << "#1\r\n#\r\n#\r\n$1\t100\r\n";
}

void Run(benchmark::State &state) {
  testcommon::WorkDir work("start-bench");
  if (work.Path().empty()) return state.SkipWithError("mkdtemp");
  const fs::path dir = work.Path();
  Files(dir);
  if (state.range(0)) fs::create_directory(dir / "$$$");
  testcommon::PortMapEntry port(1, "/nonexistent/morvidt-bench-port");
  for (auto _ : state) {
    ZerowanieStanuSterownika();
    std::strcpy(Sloty[0], "bench");
    std::strcpy(Sloty[1], "we.txt");
    std::strcpy(Sloty[2], "wy.txt");
    std::strcpy(Sloty[3], "ser.txt");
    UzywaPlikuWyjscia = true;
    NadpisywanieWyjscia = true;
    UstalenieNazwPlikow();
    StartSterownika();
    RaportKoncowy();
    if (KodWyniku != Wynik::PortKasyNieOtwarty) return state.SkipWithError("unexpected result");
    // The archive would otherwise grow with every run.
    if (state.range(0)) {
      state.PauseTiming();
      for (const auto &e : fs::directory_iterator(dir / "$$$")) fs::remove(e.path());
      state.ResumeTiming();
    }
  }
}

BENCHMARK(Run)->ArgName("archive")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
