// Network serial ports: the Telnet codec's throughput, and one 30-byte block read of the
// reader link through rfc2217:// to morvidt-sim on loopback, against the wire time of
// its 66 characters at 19200 bit/s (the simulated reader paces them).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "morvidt.h"
#include "platform/rfc2217/rfc2217codec.h"
#include "tests/common/env.h"
#include "tests/common/simserver.h"

namespace {

// 66 * 11 = 726 bits, so one block takes about 37.8 ms on the wire.
constexpr double WireSeconds = 66.0 * 11.0 / 19200.0;

// The fixed seed gives the same bytes in every run, so throughput figures stay comparable.
rfc2217::Bytes RandomData(size_t n) {
  std::mt19937 rng(42);
  rfc2217::Bytes data(n);
  for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
  return data;
}

void BM_Rfc2217Encode(benchmark::State &state) {
  rfc2217::Bytes data = RandomData(64 * 1024), out;
  for (auto _ : state) {
    // Without this, each pass would append to the last one's output and the buffer would keep
    // growing.
    out.clear();
    rfc2217::AppendData(out, data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
  }
  // Counts payload, not encoded length, so the cost of escaping shows as lower throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Rfc2217Decode(benchmark::State &state) {
  rfc2217::Bytes data = RandomData(64 * 1024), wire;
  rfc2217::AppendData(wire, data.data(), data.size());
  for (auto _ : state) {
    // A fresh decoder per pass, so no state carries over from the previous one.
    rfc2217::Decoder d;
    size_t n = 0;
    for (uint8_t b : wire) n += d.Feed(b) == rfc2217::Token::Data;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_NetworkBlockRead(benchmark::State &state) {
  testcommon::SimServer server({}, true);
  // The mapping must exist before port 12 is opened on the next line.
  testcommon::PortMapEntry entry(12, server.url);
  if (server.url.empty() || !ZainicjowanoPortSzeregowyDlaDKW(12)) {
    state.SkipWithError("morvidt-sim did not start or its port did not open");
    return;
  }
  uint8_t buffer[30];
  // Started after the port is open, so connecting is not part of per_wire.
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (OdczytanieBajtowZDKWirga(931, buffer) != 0) {
      state.SkipWithError("block read failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // Closes the port while the map entry and the server, destroyed at return, still exist.
  OdinicjowanoPortSzeregowyDlaDKW();
  state.counters["wire_ms"] = WireSeconds * 1e3;
  if (state.iterations() > 0) {
    // 100 blocks in 4.0 s give 4.0 / (100 * 0.0378) = 1.06, that is 6% over the wire time.
    state.counters["per_wire"] = elapsed.count() / (static_cast<double>(state.iterations()) * WireSeconds);
  }
}

}  // namespace

BENCHMARK(BM_Rfc2217Encode);
BENCHMARK(BM_Rfc2217Decode);
BENCHMARK(BM_NetworkBlockRead)->Unit(benchmark::kMillisecond)->UseRealTime();
