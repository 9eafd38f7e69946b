// Reading a 100 000-line data file line by line through the line files, against a
// buffered std::getline loop over the same file. The line files keep the position,
// LiniaZakonczona and the over-long line exactly as one-byte reads would, through a
// read-ahead buffer; the goal is to stay within three times the getline loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/plikiliniowe.h"
#include "tests/common/tempdir.h"

namespace {

constexpr int Lines = 100000;

// A data file like those the drivers read: "$", a record number, TAB, thirteen
// digits, TAB, a short text; a comment line now and then.
const std::string &DataFile() {
  // Removed with its directory when the benchmark ends.
  static const testcommon::TempDir dir("linefile-bench");
  static const std::string path = [] {
    const std::string file = dir / "lines.txt";
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < Lines; ++i) {
      if (i % 50 == 0) {
        out << "; block " << i / 50 << "\r\n";
        continue;
      }
      char line[64];
      std::snprintf(line, sizeof line, "$%d\t%013d\tARTICLE %d\r\n", i, i * 7919, i % 997);
      out << line;
    }
    return file;
  }();
  return path;
}

int64_t ReadLineFile(bool dataLines) {
  int h = -1;
  if (!OtwartoPlik(&h, DataFile().c_str(), TrybOdczyt)) return -1;
  char line[256];
  uint8_t wrong = 0;
  int64_t n = 0;
  if (dataLines) {
    while (OdczytanoZPlikuLinieDanych(h, line, &wrong)) ++n;
  } else {
    while (OdczytanoZPlikuLinie(h, line)) ++n;
  }
  benchmark::DoNotOptimize(line);
  ZamknieciePliku(&h);
  return n;
}

int64_t ReadGetline() {
  std::ifstream in(DataFile(), std::ios::binary);
  std::string line;
  int64_t n = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++n;
  }
  benchmark::DoNotOptimize(line);
  return n;
}

void BM_LineFileRaw(benchmark::State &state) {
  int64_t lines = 0;
  for (auto _ : state) lines += ReadLineFile(false);
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_LineFileRaw)->Unit(benchmark::kMillisecond);

void BM_LineFileDataLines(benchmark::State &state) {
  int64_t lines = 0;
  for (auto _ : state) lines += ReadLineFile(true);
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_LineFileDataLines)->Unit(benchmark::kMillisecond);

void BM_Getline(benchmark::State &state) {
  int64_t lines = 0;
  for (auto _ : state) lines += ReadGetline();
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_Getline)->Unit(benchmark::kMillisecond);

// Both loops in turn within each iteration; "ratio" is the line files' time over
// getline's (goal: at most 3).
void BM_RawAgainstGetline(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration layer{}, getline{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    int64_t a = ReadLineFile(false);
    auto t1 = Clock::now();
    int64_t b = ReadGetline();
    auto t2 = Clock::now();
    if (a != b) state.SkipWithError("the two loops read different numbers of lines");
    layer += t1 - t0;
    getline += t2 - t1;
  }
  state.counters["ratio"] = std::chrono::duration<double>(layer).count() / std::chrono::duration<double>(getline).count();
}
BENCHMARK(BM_RawAgainstGetline)->Unit(benchmark::kMillisecond);

}  // namespace
