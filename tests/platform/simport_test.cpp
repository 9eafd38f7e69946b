// The comm layer over simulated lines: overlapped transfers, time-outs, line errors,
// line events, the loop-back plug and the injected faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ports/simdevice.h"
#include "platform/win/win32.h"

using namespace win;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A device that records what the host sends and can answer each byte.
class Recorder : public sim::Device {
 public:
  struct Byte {
    uint8_t value;
    sim::LineSettings settings;
  };

  void Attached(sim::Line &line) override {
    line_ = &line;
    ++attached;
  }
  void HostByte(uint8_t byte, const sim::LineSettings &settings) override {
    std::lock_guard lock(mutex_);
    bytes_.push_back({byte, settings});
    lastThread_ = std::this_thread::get_id();
    if (echo) line_->Send(byte);
  }
  void OutputLinesChanged(bool rts, bool dtr) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(rts, dtr);
  }
  std::vector<Byte> Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::vector<std::pair<bool, bool>> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The thread that handed the device its last byte.
  std::thread::id LastThread() {
    std::lock_guard lock(mutex_);
    return lastThread_;
  }
  // Waits (at most 5 s) until n bytes came.
  bool AwaitBytes(size_t n) {
    auto end = Clock::now() + std::chrono::seconds(5);
    while (Bytes().size() < n) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
  }

  std::atomic<bool> echo{false};
  std::atomic<int> attached{0};

 private:
  std::mutex mutex_;
  sim::Line *line_ = nullptr;
  std::vector<Byte> bytes_;
  std::vector<std::pair<bool, bool>> lines_;
  std::thread::id lastThread_;
};

struct Overlapped {
  OVERLAPPED ov{};
  Overlapped() { ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(ov.hEvent); }
  bool Signalled(DWORD ms = 0) { return WaitForSingleObject(ov.hEvent, ms) == WAIT_OBJECT_0; }
};

HANDLE Open(const std::string &value) {
  return CreateFileA(value.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
}

class SimPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = std::string("test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    device = std::make_shared<Recorder>();
    line = sim::Attach(name_, device);
    h = Open(Value());
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(Configure(EVENPARITY));
    SetTimeouts(1000, 1000);
  }
  void TearDown() override {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    sim::Detach(name_);
  }
  std::string Value() const { return "sim:" + name_; }

  bool Configure(BYTE parity, bool ctsFlow = false, bool abortOnError = false) {
    DCB dcb{};
    if (!GetCommState(h, &dcb)) return false;
    dcb.BaudRate = 19200;
    dcb.ByteSize = 8;
    dcb.Parity = parity;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = ctsFlow;
    dcb.fAbortOnError = abortOnError;
    return SetCommState(h, &dcb);
  }
  // As the port object sets them: 0 s for reads means "what is waiting".
  void SetTimeouts(DWORD readMs, DWORD writeMs) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = readMs ? readMs : MAXDWORD;
    t.ReadTotalTimeoutConstant = readMs;
    t.WriteTotalTimeoutConstant = writeMs;
    ASSERT_TRUE(SetCommTimeouts(h, &t));
  }
  DWORD InQueue() {
    COMSTAT st{};
    DWORD errors = 0;
    ClearCommError(h, &errors, &st);
    return st.cbInQue;
  }
  // Collects the CE_ bits that ClearCommError reports (at most 5 s).
  DWORD AwaitErrors() {
    auto end = Clock::now() + std::chrono::seconds(5);
    DWORD errors = 0;
    while (errors == 0 && Clock::now() < end) {
      ClearCommError(h, &errors, nullptr);
      std::this_thread::sleep_for(milliseconds(1));
    }
    return errors;
  }
  bool AwaitInQueue(DWORD n) {
    auto end = Clock::now() + std::chrono::seconds(5);
    while (InQueue() < n) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
  }
  BOOL WriteByte(BYTE b, DWORD &written) {
    Overlapped o;
    BOOL ok = WriteFile(h, &b, 1, &written, &o.ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      EXPECT_TRUE(o.Signalled(INFINITE));
      ok = GetOverlappedResult(h, &o.ov, &written, TRUE);
    }
    return ok;
  }

  std::string name_;
  std::shared_ptr<Recorder> device;
  std::shared_ptr<sim::Line> line;
  HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(SimPortTest, DeviceSeesEachByteWithTheParityItWasWrittenWith) {
  struct Case {
    BYTE parity;
    BYTE byte;
  } cases[] = {{ODDPARITY, 0x01}, {EVENPARITY, 0xDF}, {EVENPARITY, 0x03}, {MARKPARITY, 0x1E},
               {ODDPARITY, 0x05}, {SPACEPARITY, 0x06}};
  for (const Case &c : cases) {
    ASSERT_TRUE(Configure(c.parity));
    DWORD written = 0;
    ASSERT_TRUE(WriteByte(c.byte, written));
    EXPECT_EQ(written, 1u);
  }
  ASSERT_TRUE(device->AwaitBytes(std::size(cases)));
  auto bytes = device->Bytes();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(bytes[i].value, cases[i].byte);
    EXPECT_EQ(bytes[i].settings.parity, cases[i].parity) << i;
    EXPECT_EQ(bytes[i].settings.baudRate, 19200u);
    EXPECT_EQ(bytes[i].settings.dataBits, 8);
  }
}

TEST_F(SimPortTest, ReadPendsUntilTheByteArrives) {
  BYTE b = 0;
  DWORD read = 99;
  Overlapped o;
  ASSERT_FALSE(ReadFile(h, &b, 1, &read, &o.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_FALSE(GetOverlappedResult(h, &o.ov, &read, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  line->Send(0x55);
  ASSERT_TRUE(o.Signalled(5000));
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &read, FALSE));
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(b, 0x55);
}

TEST_F(SimPortTest, ReadCompletesAtOnceWhenTheByteIsWaiting) {
  line->Send(0x11);
  ASSERT_TRUE(AwaitInQueue(1));
  BYTE b = 0;
  DWORD read = 0;
  Overlapped o;
  ASSERT_TRUE(ReadFile(h, &b, 1, &read, &o.ov));
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(b, 0x11);
  EXPECT_TRUE(o.Signalled());  // the event is signalled even so
}

TEST_F(SimPortTest, ReadOfASilentLineEndsWithNoBytesAfterItsTimeOut) {
  BYTE b = 0x77;
  DWORD read = 99;
  Overlapped o;
  auto start = Clock::now();
  ASSERT_FALSE(ReadFile(h, &b, 1, &read, &o.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE waits[] = {o.ov.hEvent, never};
  EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, INFINITE), WAIT_OBJECT_0);
  auto took = Clock::now() - start;
  // Success with a short count, not an error.
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &read, TRUE));
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(b, 0x77);
  EXPECT_GE(took, milliseconds(990));
  EXPECT_LT(took, std::chrono::seconds(10));  // only that the time-out ended it
  CloseHandle(never);
}

TEST_F(SimPortTest, ReadTimeOutZeroReturnsAtOnceWithWhatIsWaiting) {
  SetTimeouts(0, 1000);
  BYTE buf[4] = {};
  DWORD read = 99;
  Overlapped o;
  ASSERT_TRUE(ReadFile(h, buf, 4, &read, &o.ov));
  EXPECT_EQ(read, 0u);
  line->Send(0x21);
  line->Send(0x22);
  ASSERT_TRUE(AwaitInQueue(2));
  ASSERT_TRUE(ReadFile(h, buf, 4, &read, &o.ov));
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(buf[0], 0x21);
  EXPECT_EQ(buf[1], 0x22);
}

TEST_F(SimPortTest, GetOverlappedResultCanWaitForTheEnd) {
  SetTimeouts(0, 1000);
  COMMTIMEOUTS t{};  // no time-outs at all: wait for every byte
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  BYTE buf[3] = {};
  DWORD read = 0;
  Overlapped o;
  ASSERT_FALSE(ReadFile(h, buf, 3, &read, &o.ov));
  std::thread feeder([&] {
    for (BYTE b : {1, 2, 3}) {
      std::this_thread::sleep_for(milliseconds(20));
      line->Send(b);
    }
  });
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &read, TRUE));
  feeder.join();
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(buf[2], 3);
}

TEST_F(SimPortTest, WriteWaitsForCtsWithinItsTimeOut) {
  ASSERT_TRUE(Configure(EVENPARITY, true));
  SetTimeouts(1000, 200);
  line->SetModemLines(0);  // CTS off: the write times out with nothing sent
  DWORD written = 99;
  auto start = Clock::now();
  ASSERT_TRUE(WriteByte(0x42, written));
  EXPECT_EQ(written, 0u);
  EXPECT_GE(Clock::now() - start, milliseconds(190));
  COMSTAT st{};
  DWORD errors;
  ClearCommError(h, &errors, &st);
  EXPECT_EQ(st.cbOutQue, 0u);  // the byte of the timed-out write is gone

  // CTS comes on while the write waits: it goes out.
  SetTimeouts(1000, 30000);
  Overlapped o;
  BYTE b = 0x43;
  ASSERT_FALSE(WriteFile(h, &b, 1, &written, &o.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  auto end = Clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(milliseconds(1));
    ClearCommError(h, &errors, &st);
  } while (!st.fCtsHold && Clock::now() < end);
  EXPECT_TRUE(st.fCtsHold);
  line->SetModemLines(MS_CTS_ON);
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &written, TRUE));
  EXPECT_EQ(written, 1u);
  ASSERT_TRUE(device->AwaitBytes(1));
  EXPECT_EQ(device->Bytes()[0].value, 0x43);
}

TEST_F(SimPortTest, CtsHeldLowAndWriteTimeOutZeroMeansNoLimit) {
  ASSERT_TRUE(Configure(EVENPARITY, true));
  SetTimeouts(1000, 0);
  line->SetModemLines(MS_CTS_ON);
  line->HoldCtsLow(true);
  DWORD ms = 0xFF;
  ASSERT_TRUE(GetCommModemStatus(h, &ms));
  EXPECT_EQ(ms & MS_CTS_ON, 0u);
  Overlapped o;
  BYTE b = 0x01;
  DWORD written = 0;
  ASSERT_FALSE(WriteFile(h, &b, 1, &written, &o.ov));
  EXPECT_FALSE(o.Signalled(300));
  line->HoldCtsLow(false);
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &written, TRUE));
  EXPECT_EQ(written, 1u);
}

TEST_F(SimPortTest, LineErrorAbortsTransfersUntilClearCommError) {
  ASSERT_TRUE(Configure(EVENPARITY, false, true));
  BYTE b = 0;
  DWORD n = 0;
  Overlapped o;
  ASSERT_FALSE(ReadFile(h, &b, 1, &n, &o.ov));
  // The reply comes framed with odd parity while the port expects even.
  line->SendAs(0x01, {19200, ODDPARITY, 8, ONESTOPBIT});
  ASSERT_TRUE(o.Signalled(5000));
  EXPECT_FALSE(GetOverlappedResult(h, &o.ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(ReadFile(h, &b, 1, &n, &o.ov));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(WriteFile(h, &b, 1, &n, &o.ov));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  DWORD errors = 0;
  COMSTAT st{};
  ASSERT_TRUE(ClearCommError(h, &errors, &st));
  EXPECT_EQ(errors, CE_RXPARITY);
  EXPECT_EQ(st.cbInQue, 1u);  // the damaged byte itself is kept
  ASSERT_TRUE(ReadFile(h, &b, 1, &n, &o.ov));
  EXPECT_EQ(b, 0x01);
  ASSERT_TRUE(ClearCommError(h, &errors, &st));
  EXPECT_EQ(errors, 0u);
}

TEST_F(SimPortTest, LineErrorsBecomeCeBits) {
  struct Case {
    uint32_t sent;
    DWORD expected;
  } cases[] = {{CE_RXPARITY, CE_RXPARITY}, {CE_FRAME, CE_FRAME}, {CE_OVERRUN, CE_OVERRUN},
               {CE_FRAME | CE_RXPARITY, CE_FRAME | CE_RXPARITY}};
  for (const Case &c : cases) {
    line->Send(0x30, c.sent);
    EXPECT_EQ(AwaitErrors(), c.expected);
    EXPECT_EQ(InQueue(), 1u);  // the damaged character still arrives
    PurgeComm(h, PURGE_RXCLEAR);
  }
  line->SendBreak();
  EXPECT_EQ(AwaitErrors(), CE_BREAK);
  EXPECT_EQ(InQueue(), 0u);  // a break brings no character
}

TEST_F(SimPortTest, BytesBeforeADamagedOneReachTheReadFirst) {
  ASSERT_TRUE(Configure(EVENPARITY, false, true));
  line->SetPaced(false);
  SetTimeouts(0, 1000);
  // EV_ERR tells that the damaged byte has come; the error stays until cleared.
  ASSERT_TRUE(SetCommMask(h, EV_ERR));
  Overlapped arrived;
  DWORD event = 0;
  if (!WaitCommEvent(h, &event, &arrived.ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  line->Send(0x06);
  line->Send(0x07, CE_RXPARITY);
  ASSERT_TRUE(arrived.Signalled(10000));
  ASSERT_TRUE(SetCommMask(h, 0));
  BYTE b = 0;
  DWORD n = 0;
  Overlapped o;
  // Aborted: the error came while nothing was reading, and it holds until cleared.
  EXPECT_FALSE(ReadFile(h, &b, 1, &n, &o.ov));
  DWORD errors = 0;
  ClearCommError(h, &errors, nullptr);
  EXPECT_EQ(errors, CE_RXPARITY);
  // A read pending when sound and damaged bytes arrive together gets the sound one.
  SetTimeouts(1000, 1000);
  PurgeComm(h, PURGE_RXCLEAR);
  ASSERT_FALSE(ReadFile(h, &b, 1, &n, &o.ov));
  line->Send(0x06);
  line->Send(0x07, CE_RXPARITY);
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(b, 0x06);
}

// A burst larger than the receive queue, all arrived before the port looked: a read
// waiting for it takes it whole, as a driver fills a pending read before its queue.
TEST_F(SimPortTest, PendingReadTakesABurstLargerThanTheQueue) {
  line->SetPaced(false);
  device->echo = true;
  COMMTIMEOUTS t{0, 0, 5000, 0, 5000};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  std::vector<BYTE> out(3 * 4096), in(out.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<BYTE>(i * 7);
  DWORD n = 0;
  Overlapped reading, writing;
  ASSERT_FALSE(ReadFile(h, in.data(), static_cast<DWORD>(in.size()), &n, &reading.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  // Unpaced, the whole echo is on the line at once when the write is done.
  if (!WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &n, &writing.ov)) {
    ASSERT_TRUE(GetOverlappedResult(h, &writing.ov, &n, TRUE));
  }
  ASSERT_TRUE(GetOverlappedResult(h, &reading.ov, &n, TRUE));
  EXPECT_EQ(n, out.size());
  EXPECT_TRUE(in == out);
  DWORD errors = 0;
  ClearCommError(h, &errors, nullptr);
  EXPECT_EQ(errors, 0u);
}

TEST_F(SimPortTest, WaitCommEventDeliversWatchedEvents) {
  ASSERT_TRUE(SetCommMask(h, EV_CTS | EV_DSR | EV_RING | EV_RLSD | EV_ERR | EV_BREAK));
  struct Case {
    uint32_t lines;  // MS_ lines set before the event
    uint32_t change; // then set to this
    DWORD expected;
  } cases[] = {
      {0, MS_CTS_ON, EV_CTS},
      {MS_CTS_ON, 0, EV_CTS},
      {0, MS_DSR_ON, EV_DSR},
      {0, MS_RLSD_ON, EV_RLSD},
      {MS_RING_ON, 0, EV_RING},  // the ring indicator's trailing edge
      {MS_CTS_ON, MS_CTS_ON | MS_DSR_ON, EV_DSR},
  };
  for (const Case &c : cases) {
    line->SetModemLines(c.lines);
    ClearCommError(h, nullptr, nullptr);  // the port has seen the lines
    // Forgets what setting them up caused.
    SetCommMask(h, EV_CTS | EV_DSR | EV_RING | EV_RLSD | EV_ERR | EV_BREAK);
    DWORD mask = 0;
    Overlapped o;
    ASSERT_FALSE(WaitCommEvent(h, &mask, &o.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    line->SetModemLines(c.change);
    ASSERT_TRUE(o.Signalled(5000));
    DWORD n;
    ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, FALSE));
    EXPECT_EQ(mask, c.expected) << std::hex << c.lines << " -> " << c.change;
  }
  // RI coming on is no event; a line error is EV_ERR, a break EV_BREAK and EV_ERR.
  line->SetModemLines(0);
  SetCommMask(h, EV_RING | EV_ERR | EV_BREAK);
  DWORD mask = 0;
  Overlapped o;
  ASSERT_FALSE(WaitCommEvent(h, &mask, &o.ov));
  line->SetModemLines(MS_RING_ON);
  EXPECT_FALSE(o.Signalled(50));
  line->InjectLineError(CE_FRAME);
  DWORD n;
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  EXPECT_EQ(mask, EV_ERR);
  line->SendBreak();
  if (!WaitCommEvent(h, &mask, &o.ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  }
  EXPECT_EQ(mask, EV_BREAK | EV_ERR);
  // Watching line errors alone, a break still ends the wait, with CE_BREAK to clear.
  DWORD errors = 0;
  ClearCommError(h, &errors, nullptr);
  SetCommMask(h, EV_ERR);
  line->SendBreak();
  if (!WaitCommEvent(h, &mask, &o.ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  }
  EXPECT_EQ(mask, EV_ERR);
  ASSERT_TRUE(ClearCommError(h, &errors, nullptr));
  EXPECT_EQ(errors, CE_BREAK);
}

TEST_F(SimPortTest, EventsOutsideTheMaskDoNotEndTheWaitAndEarlierOnesAreKept) {
  ASSERT_TRUE(SetCommMask(h, EV_CTS));
  DWORD mask = 0;
  Overlapped o;
  ASSERT_FALSE(WaitCommEvent(h, &mask, &o.ov));
  line->Send(0x10);  // EV_RXCHAR is not watched
  ASSERT_TRUE(AwaitInQueue(1));
  EXPECT_FALSE(o.Signalled(50));
  // Changing the mask ends a pending wait with no events.
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR | EV_TXEMPTY));
  DWORD n;
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  EXPECT_EQ(mask, 0u);
  // A character that comes while no wait is pending ends the next wait at once.
  line->Send(0x11);
  ASSERT_TRUE(AwaitInQueue(2));
  ASSERT_TRUE(WaitCommEvent(h, &mask, &o.ov));
  EXPECT_EQ(mask, EV_RXCHAR);
  // The output running empty.
  ASSERT_FALSE(WaitCommEvent(h, &mask, &o.ov));
  DWORD written;
  ASSERT_TRUE(WriteByte(0x20, written));
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  EXPECT_EQ(mask, EV_TXEMPTY);
}

TEST_F(SimPortTest, SecondWaitWhileOneIsPendingIsRefused) {
  SetCommMask(h, EV_CTS);
  DWORD m1, m2;
  Overlapped a, b;
  ASSERT_FALSE(WaitCommEvent(h, &m1, &a.ov));
  EXPECT_FALSE(WaitCommEvent(h, &m2, &b.ov));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SimPortTest, WaitLeftPendingByAnEndedThreadHarmsNothing) {
  // As a line-event worker leaves: its record and mask die with it, the wait stays.
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR | EV_CTS));
  std::thread worker([&] {
    DWORD mask = 0;
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_FALSE(WaitCommEvent(h, &mask, &ov));
    CloseHandle(ov.hEvent);
  });
  worker.join();
  line->SetModemLines(MS_CTS_ON);
  line->Send(0x01);
  ASSERT_TRUE(AwaitInQueue(1));
  CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
}

TEST_F(SimPortTest, CancelledTransfersEndAsAborted) {
  BYTE b;
  DWORD n;
  Overlapped r, w;
  ASSERT_TRUE(Configure(EVENPARITY, true));
  line->SetModemLines(0);
  ASSERT_FALSE(ReadFile(h, &b, 1, &n, &r.ov));
  ASSERT_FALSE(WriteFile(h, &b, 1, &n, &w.ov));
  std::thread other([&] { EXPECT_TRUE(CancelIo(h)); });  // not its transfers
  other.join();
  EXPECT_FALSE(r.Signalled(20));
  ASSERT_TRUE(CancelIoEx(h, &w.ov));
  EXPECT_TRUE(w.Signalled());
  EXPECT_FALSE(GetOverlappedResult(h, &w.ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  ASSERT_TRUE(CancelIo(h));
  EXPECT_TRUE(r.Signalled());
  EXPECT_FALSE(GetOverlappedResult(h, &r.ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(CancelIoEx(h, &r.ov));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
}

TEST_F(SimPortTest, PurgeAbortsAndClears) {
  line->Send(0x01);
  ASSERT_TRUE(AwaitInQueue(1));
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
  EXPECT_EQ(InQueue(), 0u);
  BYTE b;
  DWORD n;
  Overlapped r;
  ASSERT_FALSE(ReadFile(h, &b, 1, &n, &r.ov));
  ASSERT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
  EXPECT_TRUE(r.Signalled());
  EXPECT_FALSE(GetOverlappedResult(h, &r.ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(PurgeComm(h, 0x100));
}

TEST_F(SimPortTest, ControlLinesReachTheDeviceOnlyWhenTheyChange) {
  // Opening raised RTS and DTR; the set-up disables DTR.
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  ASSERT_TRUE(SetCommState(h, &dcb));
  EXPECT_FALSE(line->Dtr());
  EXPECT_TRUE(line->Rts());
  ASSERT_TRUE(EscapeCommFunction(h, SETDTR));
  // Settings applied again with the same line modes leave the lines alone.
  dcb.Parity = ODDPARITY;
  ASSERT_TRUE(SetCommState(h, &dcb));
  EXPECT_TRUE(line->Dtr());
  ASSERT_TRUE(EscapeCommFunction(h, CLRRTS));
  auto lines = device->Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::make_pair(true, true));
  EXPECT_EQ(lines[1], std::make_pair(true, false));
  EXPECT_EQ(lines[2], std::make_pair(true, true));
  EXPECT_EQ(lines[3], std::make_pair(false, true));
  EXPECT_FALSE(EscapeCommFunction(h, 77));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SimPortTest, SettingsAreCheckedAndReadBack) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  DCB bad[4] = {dcb, dcb, dcb, dcb};
  bad[0].ByteSize = 9;
  bad[1].Parity = 5;
  bad[2].BaudRate = 0;
  bad[3].StopBits = ONE5STOPBITS;  // only with 5 data bits
  for (DCB &d : bad) {
    EXPECT_FALSE(SetCommState(h, &d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  DCB xon = dcb;
  xon.fOutX = 1;
  EXPECT_FALSE(SetCommState(h, &xon));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  COMMCONFIG cc{};
  DWORD size = sizeof cc;
  ASSERT_TRUE(GetCommConfig(h, &cc, &size));
  EXPECT_EQ(size, 52u);
  EXPECT_EQ(cc.dcb.BaudRate, 19200u);
  size = 10;
  EXPECT_FALSE(GetCommConfig(h, &cc, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 52u);
  EXPECT_EQ(GetFileType(h), FILE_TYPE_CHAR);
}

TEST_F(SimPortTest, PortIsHeldExclusivelyAndTheDeviceStays) {
  HANDLE second = Open(Value());
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(CloseHandle(h));
  h = Open(Value());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device->attached.load(), 1);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(dcb.Parity, EVENPARITY);  // the line keeps its settings
}

TEST_F(SimPortTest, VanishedDeviceFailsTransfersAndCannotBeOpened) {
  BYTE b;
  DWORD n;
  Overlapped r, e;
  SetCommMask(h, EV_RXCHAR);
  DWORD mask;
  ASSERT_FALSE(ReadFile(h, &b, 1, &n, &r.ov));
  ASSERT_FALSE(WaitCommEvent(h, &mask, &e.ov));
  line->SetVanished(true);
  EXPECT_FALSE(GetOverlappedResult(h, &r.ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
  EXPECT_FALSE(GetOverlappedResult(h, &e.ov, &n, TRUE));
  EXPECT_FALSE(ReadFile(h, &b, 1, &n, &r.ov));
  EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
  EXPECT_FALSE(GetCommModemStatus(h, &n));
  EXPECT_EQ(Open(Value()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Plugged back in: the old handle stays dead, a new one works.
  line->SetVanished(false);
  EXPECT_FALSE(ReadFile(h, &b, 1, &n, &r.ov));
  HANDLE again = Open(Value());
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(SimPortTest, SilentDeviceIsNotHeard) {
  device->echo = true;
  line->SetSilent(true);
  DWORD written;
  ASSERT_TRUE(WriteByte(0x01, written));
  ASSERT_TRUE(device->AwaitBytes(1));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(InQueue(), 0u);
  line->SetSilent(false);
  ASSERT_TRUE(WriteByte(0x02, written));
  ASSERT_TRUE(AwaitInQueue(1));
}

TEST_F(SimPortTest, PacedBytesTakeTheirWireTime) {
  // 8E1: 11 bits a character, 0.573 ms at 19200 bit/s: 60 characters take at least
  // 34 ms to go out, and the echo of the last one another character time.
  device->echo = true;
  BYTE out[60] = {};
  DWORD n;
  Overlapped o;
  auto start = Clock::now();
  if (!WriteFile(h, out, sizeof out, &n, &o.ov)) {
    ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  }
  EXPECT_EQ(n, 60u);
  EXPECT_GE(Clock::now() - start, milliseconds(33));
  ASSERT_TRUE(AwaitInQueue(60));
  EXPECT_GE(Clock::now() - start, milliseconds(34));
  // Unpaced, the device hears at once.
  line->SetPaced(false);
  PurgeComm(h, PURGE_RXCLEAR);
  ASSERT_TRUE(WriteFile(h, out, sizeof out, &n, &o.ov));
  EXPECT_EQ(n, 60u);
  EXPECT_EQ(device->Bytes().size(), 120u);
}

TEST_F(SimPortTest, DelayedReplyArrivesNoEarlier) {
  auto start = Clock::now();
  line->Send(0x01, 0, std::chrono::milliseconds(100));
  ASSERT_TRUE(AwaitInQueue(1));
  EXPECT_GE(Clock::now() - start, milliseconds(100));
}

TEST_F(SimPortTest, SynchronousHandleBlocksUntilDone) {
  CloseHandle(h);
  h = CreateFileA(Value().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetTimeouts(2000, 1000);
  std::thread feeder([&] {
    std::this_thread::sleep_for(milliseconds(30));
    line->Send(0x33);
  });
  BYTE b = 0;
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(h, &b, 1, &n, nullptr));
  feeder.join();
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(b, 0x33);
}

// ---- transfers carried out by the thread that waits for them ----

// A paced read waited for with WaitForMultipleObjects, and what ends it: the reply,
// or another thread's doing. The waiting thread carries the transfer itself meanwhile:
// the echoed byte reaches the device from it. Whatever ends the wait, nothing hangs.
TEST(WaitingThread, CompletesItsReadHoweverItEnds) {
  struct Case {
    const char *name;
    DWORD readMs;                                  // the read's time-out
    std::function<void(HANDLE, OVERLAPPED *, sim::Line &)> meanwhile;  // another thread, 20 ms in
    DWORD error;                                   // of the result; 0: success
    DWORD bytes;
  };
  const Case cases[] = {
      {"reply", 1000, nullptr, 0, 1},
      {"time-out", 50, nullptr, 0, 0},
      {"cancelled", 1000, [](HANDLE h, OVERLAPPED *o, sim::Line &) { CancelIoEx(h, o); },
       ERROR_OPERATION_ABORTED, 0},
      {"line-error", 1000, [](HANDLE, OVERLAPPED *, sim::Line &l) { l.InjectLineError(CE_RXPARITY); },
       ERROR_OPERATION_ABORTED, 0},
      {"device-gone", 1000, [](HANDLE, OVERLAPPED *, sim::Line &l) { l.SetVanished(true); },
       ERROR_BAD_COMMAND, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("waiting-") + c.name;
    auto device = std::make_shared<Recorder>();
    device->echo = c.meanwhile == nullptr && c.bytes > 0;
    auto line = sim::Attach(name, device);
    HANDLE h = Open("sim:" + name);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    // A slow line: the byte is still on the wire when the wait begins, however slowly
    // the test runs.
    dcb.BaudRate = 300;
    dcb.Parity = EVENPARITY;
    dcb.fAbortOnError = TRUE;
    ASSERT_TRUE(SetCommState(h, &dcb));
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = t.ReadTotalTimeoutConstant = c.readMs;
    t.WriteTotalTimeoutConstant = 1000;
    ASSERT_TRUE(SetCommTimeouts(h, &t));

    // The byte leaves at once and crosses the wire while the read waits.
    BYTE out = 0x5A, in = 0;
    DWORD n = 0;
    Overlapped w, r;
    ASSERT_TRUE(WriteFile(h, &out, 1, &n, &w.ov));
    ASSERT_FALSE(ReadFile(h, &in, 1, &n, &r.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    std::thread other([&] {
      if (!c.meanwhile) return;
      std::this_thread::sleep_for(milliseconds(20));
      c.meanwhile(h, &r.ov, *line);
    });
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE waits[] = {r.ov.hEvent, never};
    EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 10000), WAIT_OBJECT_0);
    other.join();
    EXPECT_EQ(GetOverlappedResult(h, &r.ov, &n, FALSE), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(n, c.bytes);
    if (c.bytes > 0) {
      EXPECT_EQ(in, out);
      // The written byte reached the device from the waiting thread.
      EXPECT_EQ(device->LastThread(), std::this_thread::get_id());
    }
    CloseHandle(never);
    CloseHandle(h);
    sim::Detach(name);
  }
}

// A wait that ends before its transfer does (its time-out, another event) leaves the
// transfer to the port's own thread, which completes it for a wait that does not
// carry it (GetOverlappedResult).
TEST_F(SimPortTest, TransferLeftByItsWaiterIsCompletedByThePort) {
  BYTE b = 0;
  DWORD n = 0;
  Overlapped r;
  ASSERT_FALSE(ReadFile(h, &b, 1, &n, &r.ov));
  EXPECT_EQ(WaitForSingleObject(r.ov.hEvent, 20), WAIT_TIMEOUT);
  line->Send(0x33);
  ASSERT_TRUE(GetOverlappedResult(h, &r.ov, &n, TRUE));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(b, 0x33);
}

// A thread that carried a read and stopped leaves the port to its I/O thread again:
// what the device sends (or a line error) while no transfer is pending still ends a
// WaitCommEvent that no thread carries.
TEST_F(SimPortTest, PortLeftByTheThreadThatCarriedAReadIsWatchedAgain) {
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR | EV_ERR));
  struct Case {
    const char *name;
    std::function<void(sim::Line &)> news;
    DWORD expected;
  } cases[] = {
      {"byte", [](sim::Line &l) { l.Send(0x44); }, EV_RXCHAR},
      {"line-error", [](sim::Line &l) { l.InjectLineError(CE_FRAME); }, EV_ERR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BYTE b = 0;
    DWORD n = 0;
    Overlapped r;
    ASSERT_FALSE(ReadFile(h, &b, 1, &n, &r.ov));
    line->Send(0x33);
    ASSERT_EQ(WaitForSingleObject(r.ov.hEvent, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(h, &r.ov, &n, FALSE));
    ASSERT_TRUE(SetCommMask(h, EV_RXCHAR | EV_ERR));  // forgets the read's EV_RXCHAR
    DWORD mask = 0;
    Overlapped o;
    ASSERT_FALSE(WaitCommEvent(h, &mask, &o.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    c.news(*line);
    EXPECT_EQ(WaitForSingleObject(o.ov.hEvent, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, FALSE));
    EXPECT_EQ(mask, c.expected);
    PurgeComm(h, PURGE_RXCLEAR);
    ClearCommError(h, nullptr, nullptr);
  }
}

// Closing the handle while another thread carries its read ends that wait too.
TEST_F(SimPortTest, ClosingEndsTheWaitOfTheThreadThatCarriesARead) {
  BYTE b = 0;
  DWORD n = 0;
  Overlapped r;
  ASSERT_FALSE(ReadFile(h, &b, 1, &n, &r.ov));
  std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(r.ov.hEvent, 10000), WAIT_OBJECT_0); });
  std::this_thread::sleep_for(milliseconds(20));
  CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
  waiter.join();
}

TEST(SimLoop, LoopsBytesAndLinesBack) {
  HANDLE h = Open("sim:loop");
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD ms = 0;
  // The presence test of a card reader: RTS comes back on CTS, DTR on RI (and DSR).
  struct Step {
    DWORD func;
    DWORD bit;
    bool on;
  } steps[] = {{CLRRTS, MS_CTS_ON, false}, {SETRTS, MS_CTS_ON, true}, {CLRDTR, MS_RING_ON, false},
               {SETDTR, MS_RING_ON, true}, {CLRDTR, MS_DSR_ON, false}, {SETDTR, MS_DSR_ON, true}};
  for (const Step &s : steps) {
    ASSERT_TRUE(EscapeCommFunction(h, s.func));
    ASSERT_TRUE(GetCommModemStatus(h, &ms));
    EXPECT_EQ((ms & s.bit) != 0, s.on) << s.func;
  }
  DCB dcb{};
  GetCommState(h, &dcb);
  dcb.BaudRate = 19200;
  dcb.Parity = EVENPARITY;
  dcb.fAbortOnError = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  COMMTIMEOUTS t{1000, 0, 1000, 0, 1000};
  SetCommTimeouts(h, &t);
  BYTE b = 0x5A, in = 0;
  DWORD n = 0;
  Overlapped o;
  if (!WriteFile(h, &b, 1, &n, &o.ov)) {
    ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  }
  if (!ReadFile(h, &in, 1, &n, &o.ov)) {
    ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  }
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(in, 0x5A);
  // The echo keeps the framing it left with: switched to odd parity meanwhile, the
  // port finds a parity error in it. The switch has to come before the echo arrives,
  // so the byte goes out at 50 baud: it is 220 ms on the wire and its echo another
  // 220 ms, time enough for a thread that a busy machine keeps waiting.
  dcb.BaudRate = 50;
  ASSERT_TRUE(SetCommState(h, &dcb));
  COMMTIMEOUTS slow{0, 0, 10000, 0, 10000};
  SetCommTimeouts(h, &slow);
  b = 0x01;
  if (!WriteFile(h, &b, 1, &n, &o.ov)) {
    ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &n, TRUE));
  }
  dcb.Parity = ODDPARITY;
  ASSERT_TRUE(SetCommState(h, &dcb));
  BOOL ok = ReadFile(h, &in, 1, &n, &o.ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &o.ov, &n, TRUE);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  DWORD errors = 0;
  ClearCommError(h, &errors, nullptr);
  EXPECT_EQ(errors, CE_RXPARITY);
  CloseHandle(h);
}

TEST(SimRegistry, UnknownDevicesAndRefusedArgumentsAreNotFound) {
  for (const char *value : {"sim:no-such-device", "sim:", "sim:loop:argument"}) {
    EXPECT_EQ(Open(value), INVALID_HANDLE_VALUE) << value;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << value;
  }
  EXPECT_FALSE(sim::RegisterDevice("loop", [](const std::string &) { return nullptr; }));
}

TEST(SimRegistry, FactoryMakesOneInstancePerValue) {
  static std::atomic<int> made{0};
  ASSERT_TRUE(sim::RegisterDevice("counted", [](const std::string &) {
    ++made;
    return std::make_shared<Recorder>();
  }));
  auto a = sim::FindLine("sim:counted:one");
  auto b = sim::FindLine("sim:counted:one");
  auto c = sim::FindLine("sim:counted:two");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(made.load(), 2);
}

TEST(SimFraming, CharacterTimeAndParity) {
  using sim::LineSettings;
  EXPECT_EQ(sim::CharacterTime({19200, EVENPARITY, 8, ONESTOPBIT}).count(), 11 * 1000000000ll / 19200);
  EXPECT_EQ(sim::CharacterTime({9600, NOPARITY, 8, ONESTOPBIT}).count(), 10 * 1000000000ll / 9600);
  EXPECT_EQ(sim::CharacterTime({1000, NOPARITY, 5, ONE5STOPBITS}).count(), 7500000);
  struct Case {
    uint8_t byte;
    uint8_t parity;
    bool bit;
  } cases[] = {{0x01, ODDPARITY, false}, {0x01, EVENPARITY, true}, {0x03, ODDPARITY, true},
               {0x03, EVENPARITY, false}, {0x00, MARKPARITY, true}, {0xFF, SPACEPARITY, false}};
  for (const Case &c : cases) EXPECT_EQ(sim::ParityBit(c.byte, 8, c.parity), c.bit);
  LineSettings even{19200, EVENPARITY, 8, ONESTOPBIT}, odd{19200, ODDPARITY, 8, ONESTOPBIT};
  LineSettings none{19200, NOPARITY, 8, ONESTOPBIT}, slow{9600, EVENPARITY, 8, ONESTOPBIT};
  EXPECT_EQ(sim::ReceiveErrors(0x01, even, even), 0u);
  EXPECT_EQ(sim::ReceiveErrors(0x01, odd, even), CE_RXPARITY);
  EXPECT_EQ(sim::ReceiveErrors(0x01, slow, even), CE_FRAME);
  EXPECT_EQ(sim::ReceiveErrors(0x01, none, odd), CE_RXPARITY);  // stop bit 1 read as parity
  EXPECT_EQ(sim::ReceiveErrors(0x01, none, even), 0u);
  EXPECT_EQ(sim::ReceiveErrors(0x01, odd, none), CE_FRAME);     // parity bit 0 read as stop
}

}  // namespace
