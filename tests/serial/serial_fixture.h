// Shared pieces of the serial port layer tests: a simulated device of the test's own
// behind a port-map entry, the port error record in readable form, and waits that
// serve the line-event worker's Synchronize requests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/cp1250.h"
#include "platform/ports/simdevice.h"
#include "platform/win/thread.h"
#include "platform/win/win32.h"
#include "serial/comm.h"
#include "serial/events.h"
#include "serial/transfer.h"
#include "tests/common/env.h"
#include "tests/common/simport.h"
#include "tests/common/wait.h"

namespace serialtest {

using namespace std::chrono_literals;

using testcommon::PortMapEntry;

// The far end of the line: raises CTS and DSR, keeps every byte the host wrote with
// the settings it came with, and (when echoing) sends each byte back.
class EchoDevice : public sim::Device {
 public:
  struct Received {
    uint8_t byte;
    sim::LineSettings settings;
  };

  explicit EchoDevice(bool echo = true) : echo_(echo) {}

  void Attached(sim::Line &line) override {
    line_ = &line;
    line.SetModemLines(win::MS_CTS_ON | win::MS_DSR_ON);
  }
  void HostByte(uint8_t byte, const sim::LineSettings &settings) override {
    {
      std::lock_guard lock(mutex_);
      received_.push_back({byte, settings});
    }
    if (echo_) line_->Send(byte);
  }

  std::vector<Received> ReceivedBytes() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  const bool echo_;
  sim::Line *line_ = nullptr;
  std::mutex mutex_;
  std::vector<Received> received_;
};

// The port error record's text as UTF-8, for readable expectations.
inline std::string RecordedText() { return cp1250::ToUtf8(LastErrorText()); }

// Serves Synchronize requests (as the window's message loop would) until done() or
// the limit; false on the limit.
template <class F>
bool ServeUntil(F done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    vcl::CheckSynchronize();
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits without serving anything until done() or the limit; false on the limit.
template <class F>
bool WaitUntil(F done, std::chrono::milliseconds limit = 10s) {
  return testcommon::WaitUntil(done, limit, 1ms);
}

inline bool Signalled(win::HANDLE event) { return win::WaitForSingleObject(event, 0) == win::WAIT_OBJECT_0; }

// Bytes waiting in the port's input queue (ClearCommError also clears line errors).
inline uint32_t InputQueued(win::HANDLE port) {
  win::DWORD errors = 0;
  win::COMSTAT stat{};
  if (!win::ClearCommError(port, &errors, &stat)) return 0;
  return stat.cbInQue;
}

// Tells when the line-event worker has asked for the window thread, without serving.
class SynchronizeWatch {
 public:
  SynchronizeWatch() {
    vcl::SetSynchronizeWakeup([this] {
      std::lock_guard lock(mutex_);
      requested_ = true;
      cv_.notify_all();
    });
  }
  ~SynchronizeWatch() { vcl::SetSynchronizeWakeup({}); }
  bool WaitForRequest(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return requested_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool requested_ = false;
};

// A port of the test's own: a fresh device attached under a name of its own and
// mapped to kPort. Releases CommPort, whatever the test left behind.
class SerialTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kPort = 7;

  explicit SerialTest(bool echo = true)
      : deviceName_("serialtest" + std::to_string(++counter_)),
        device(std::make_shared<EchoDevice>(echo)),
        port_(kPort, deviceName_, device),
        line(port_.LinePtr()) {}

  ~SerialTest() override {
    ZniesieniePrzerwaniaTransferow();  // whatever a failed test left raised
    ClosePort();
    delete CommPort;
    CommPort = nullptr;
  }

  uint32_t Open(uint16_t writeSecs = 1, uint16_t readSecs = 1) {
    return InitPort(kPort, 19200, writeSecs, readSecs);
  }

 private:
  static inline int counter_ = 0;
  std::string deviceName_;

 protected:
  std::shared_ptr<EchoDevice> device;

 private:
  testcommon::SimPort port_;

 protected:
  std::shared_ptr<sim::Line> line;
};

}  // namespace serialtest
