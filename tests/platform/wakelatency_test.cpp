// The low wake-up latency request a port holds while transfers run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports/wakelatency.h"
#include "platform/win/win32.h"

using namespace win;

namespace {

// Points the request at a file of the test's own, filled with 0xFF so that the
// value written over it shows.
class WakeLatencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "wakelatency-" + std::to_string(getpid());
    std::ofstream(path_, std::ios::binary) << std::string(4, '\xFF');
    detail::SetWakeLatencyDevice(path_.c_str());
  }
  void TearDown() override {
    detail::SetWakeLatencyDevice(nullptr);
    std::remove(path_.c_str());
  }
  std::vector<uint8_t> Written() {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static bool Transfer(HANDLE h) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BYTE out = 0x5A, in = 0;
    DWORD n = 0;
    bool ok = WriteFile(h, &out, 1, &n, &ov) || GetOverlappedResult(h, &ov, &n, TRUE);
    ok = ok && (ReadFile(h, &in, 1, &n, &ov) || GetOverlappedResult(h, &ov, &n, TRUE));
    CloseHandle(ov.hEvent);
    return ok && n == 1 && in == out;
  }
  std::string path_;
};

HANDLE OpenLoop() {
  HANDLE h = CreateFileA("sim:loop", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  COMMTIMEOUTS t{0, 0, 1000, 0, 1000};
  SetCommTimeouts(h, &t);
  return h;
}

TEST_F(WakeLatencyTest, HeldFromATransferUntilThePortIdlesOrCloses) {
  HANDLE h = OpenLoop();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(detail::WakeLatencyInForce()) << "an open port without transfers asks nothing";

  ASSERT_TRUE(Transfer(h));
  EXPECT_TRUE(detail::WakeLatencyInForce());
  EXPECT_EQ(Written(), (std::vector<uint8_t>{0, 0, 0, 0})) << "zero microseconds, 32-bit";

  // Released by the port itself once it has been idle for a while.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (detail::WakeLatencyInForce() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(detail::WakeLatencyInForce());

  // A new burst asks again; closing the port ends the request at once.
  ASSERT_TRUE(Transfer(h));
  EXPECT_TRUE(detail::WakeLatencyInForce());
  CloseHandle(h);
  EXPECT_FALSE(detail::WakeLatencyInForce());
}

TEST_F(WakeLatencyTest, HoldsAreCountedAndARefusedRequestChangesNothing) {
  EXPECT_TRUE(detail::HoldWakeLatency());
  EXPECT_TRUE(detail::HoldWakeLatency());
  detail::ReleaseWakeLatency();
  EXPECT_TRUE(detail::WakeLatencyInForce()) << "one holder is left";
  detail::ReleaseWakeLatency();
  EXPECT_FALSE(detail::WakeLatencyInForce());
  detail::ReleaseWakeLatency();  // one release too many is harmless
  EXPECT_TRUE(detail::HoldWakeLatency()) << "the count did not go below zero";
  detail::ReleaseWakeLatency();

  // Where the device may not be opened, transfers run all the same.
  detail::SetWakeLatencyDevice("/nonexistent/cpu_dma_latency");
  HANDLE h = OpenLoop();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Transfer(h));
  EXPECT_FALSE(detail::WakeLatencyInForce());
  CloseHandle(h);
}

}  // namespace
