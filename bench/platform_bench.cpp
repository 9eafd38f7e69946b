// The platform's share of a byte transfer: handing work between threads with events,
// and one overlapped write and read through the comm layer on a loop-back line that
// delivers at once. Both should stay far below one byte's wire time at 19200 bit/s
// (573 us), so that the line, not the software, sets the pace.
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/ports/simdevice.h"
#include "platform/win/win32.h"

using namespace win;

namespace {

// One request and one answer between two threads, as the serial layer hands a byte
// to its I/O worker and waits for the outcome.
void EventHandOff(benchmark::State &state) {
  HANDLE request = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    HANDLE waits[] = {stop, request};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      ResetEvent(request);
      SetEvent(done);
    }
  });
  for (auto _ : state) {
    ResetEvent(done);
    SetEvent(request);
    WaitForSingleObject(done, INFINITE);
  }
  SetEvent(stop);
  worker.join();
  for (HANDLE h : {request, done, stop}) CloseHandle(h);
}
BENCHMARK(EventHandOff)->UseRealTime();

// WriteFile of one byte and ReadFile of its echo, overlapped, on an unpaced "sim:loop".
void LoopRoundTrip(benchmark::State &state) {
  auto line = sim::FindLine("sim:loop");
  line->SetPaced(state.range(0) != 0);
  HANDLE h = CreateFileA("sim:loop", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    state.SkipWithError("cannot open sim:loop");
    return;
  }
  DCB dcb{};
  GetCommState(h, &dcb);
  dcb.BaudRate = 19200;
  dcb.Parity = EVENPARITY;
  SetCommState(h, &dcb);
  COMMTIMEOUTS t{1000, 0, 1000, 0, 1000};
  SetCommTimeouts(h, &t);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE out = 0x55, in = 0;
  DWORD n = 0;
  for (auto _ : state) {
    if (!WriteFile(h, &out, 1, &n, &ov)) GetOverlappedResult(h, &ov, &n, TRUE);
    if (!ReadFile(h, &in, 1, &n, &ov)) GetOverlappedResult(h, &ov, &n, TRUE);
    if (n != 1) state.SkipWithError("echo lost");
  }
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}
BENCHMARK(LoopRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
