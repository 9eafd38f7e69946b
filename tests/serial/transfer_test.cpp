// Byte transfers through the I/O worker: round trips, time-outs, transfers on a closed
// port, line errors that abort a transfer, and the worker's own edge cases.
#include "tests/serial/serial_fixture.h"

namespace serialtest {
namespace {

using namespace win;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTimeoutCode = 1121;

class TransferTest : public SerialTest {};

class RoundTrip : public SerialTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RoundTrip, EveryByteGoesOutWithEvenParityAndComesBack) {
  const bool paced = GetParam();
  line->SetPaced(paced);
  ASSERT_EQ(Open(), 0u) << RecordedText();
  const int count = paced ? 16 : 256;
  for (int i = 0; i < count; ++i) {
    const uint8_t sent = static_cast<uint8_t>(paced ? i * 17 : i);
    uint8_t got = static_cast<uint8_t>(~sent);
    ASSERT_TRUE(SendByte(sent)) << i << ": " << RecordedText();
    ASSERT_TRUE(ReceiveByte(got)) << i << ": " << RecordedText();
    ASSERT_EQ(got, sent);
  }
  const auto seen = device->ReceivedBytes();
  ASSERT_EQ(seen.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(seen[i].byte, static_cast<uint8_t>(paced ? i * 17 : i));
    EXPECT_EQ(seen[i].settings, (sim::LineSettings{19200, EVENPARITY, 8, ONESTOPBIT}));
  }
}

INSTANTIATE_TEST_SUITE_P(Serial, RoundTrip, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "Paced" : "Instant"; });

TEST_F(TransferTest, ASendWhileCtsStaysLowTimesOut) {
  ASSERT_EQ(Open(1, 1), 0u);
  line->HoldCtsLow(true);
  const auto start = Clock::now();
  EXPECT_FALSE(SendByte(0x01));
  EXPECT_GE(Clock::now() - start, 500ms) << "the write waits for its time-out";
  EXPECT_EQ(RecordedText(), "Timeout zapisu.");
  EXPECT_EQ(LastErrorCode(), kTimeoutCode);
  EXPECT_TRUE(device->ReceivedBytes().empty());

  line->HoldCtsLow(false);
  EXPECT_TRUE(SendByte(0x02)) << RecordedText();
  ASSERT_EQ(device->ReceivedBytes().size(), 1u);
  EXPECT_EQ(device->ReceivedBytes()[0].byte, 0x02);
}

TEST_F(TransferTest, AReceiveOnASilentLineTimesOutAndLeavesTheByte) {
  ASSERT_EQ(Open(1, 1), 0u);
  line->SetSilent(true);
  ASSERT_TRUE(SendByte(0x10));
  uint8_t b = 0xA5;
  const auto start = Clock::now();
  EXPECT_FALSE(ReceiveByte(b));
  EXPECT_GE(Clock::now() - start, 500ms);
  EXPECT_EQ(b, 0xA5);
  EXPECT_EQ(RecordedText(), "Timeout odczytu.");
  EXPECT_EQ(LastErrorCode(), kTimeoutCode);
}

TEST_F(TransferTest, ReadingFewerBytesThanAskedIsATimeoutButNoFailedTransfer) {
  ASSERT_EQ(Open(1, 1), 0u);
  ASSERT_TRUE(SendByte(0x11));
  ASSERT_TRUE(WaitUntil([&] { return InputQueued(CommPort->Handle) == 1; }));
  uint8_t buffer[2] = {0, 0};
  EXPECT_EQ(CommPort->ReadBytes(buffer, 2), 1u);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_FALSE(TransferFailed);
  EXPECT_EQ(RecordedText(), "Timeout odczytu.");
  EXPECT_TRUE(Signalled(PortFreeEvent));
}

TEST_F(TransferTest, TransfersOnAClosedPortFailAtOnce) {
  // Time-outs of 30 s: a transfer that waited for one would take three times the bound.
  ASSERT_EQ(Open(30, 30), 0u);
  ASSERT_EQ(ClosePort(), 0u);
  for (int i = 0; i < 2; ++i) {
    const auto start = Clock::now();
    RecordError("", 0);
    EXPECT_FALSE(SendByte(0x55));
    EXPECT_EQ(RecordedText(), "Błąd funkcji WaitForMultipleObjects.");
    uint8_t b = 0x66;
    RecordError("", 0);
    EXPECT_FALSE(ReceiveByte(b));
    EXPECT_EQ(b, 0x66);
    EXPECT_EQ(RecordedText(), "Błąd funkcji WaitForMultipleObjects.");
    EXPECT_LT(Clock::now() - start, 10s);
  }
  EXPECT_TRUE(device->ReceivedBytes().empty());
}

TEST_F(TransferTest, AbortEventEndsAPendingWriteOrReadOfTheWorker) {
  // WriteByte and ReadBytes run here directly, with the worker idle: the write waits
  // for CTS and the read for a byte when AbortEvent ends them.
  ASSERT_EQ(Open(1, 1), 0u);
  line->HoldCtsLow(true);
  line->SetSilent(true);
  ASSERT_TRUE(SetEvent(AbortEvent));
  const uint8_t out = 0x44;
  EXPECT_EQ(CommPort->WriteByte(&out), 0u);
  EXPECT_TRUE(TransferFailed);
  EXPECT_EQ(RecordedText(), "Zapis przerwany.");
  EXPECT_EQ(LastErrorCode(), ERROR_OPERATION_ABORTED);
  uint8_t in = 0x45;
  EXPECT_EQ(CommPort->ReadBytes(&in, 1), 0u);
  EXPECT_TRUE(TransferFailed);
  EXPECT_EQ(in, 0x45);
  EXPECT_EQ(RecordedText(), "Odczyt przerwany.");
  EXPECT_EQ(LastErrorCode(), ERROR_OPERATION_ABORTED);
  EXPECT_TRUE(Signalled(PortFreeEvent));

  // The cancelled write never reaches the line, even once CTS comes up.
  ASSERT_TRUE(ResetEvent(AbortEvent));
  line->HoldCtsLow(false);
  line->SetSilent(false);
  EXPECT_TRUE(SendByte(0x46)) << RecordedText();
  const auto seen = device->ReceivedBytes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].byte, 0x46);
}

// The named abort ends the transfer under way, and keeps every port opened later from
// transferring until it is lifted.
TEST_F(TransferTest, TheNamedAbortEndsTransfersOfThisPortAndOfPortsOpenedUntilLifted) {
  ASSERT_EQ(Open(1, 30), 0u);
  line->SetSilent(true);
  std::thread stopper([] {
    WaitUntil([] { return !Signalled(PortFreeEvent) && !Signalled(ReadRequestEvent); });
    std::this_thread::sleep_for(50ms);
    PrzerwanieTransferow();
  });
  uint8_t b = 0x42;
  const auto start = Clock::now();
  EXPECT_FALSE(ReceiveByte(b));
  EXPECT_LT(Clock::now() - start, 10s) << "the read's own time-out is 30 s";
  stopper.join();
  EXPECT_EQ(b, 0x42);
  EXPECT_EQ(LastErrorCode(), ERROR_OPERATION_ABORTED);

  line->SetSilent(false);
  for (bool lifted : {false, true}) {
    ASSERT_EQ(ClosePort(), 0u);
    if (lifted) ZniesieniePrzerwaniaTransferow();
    ASSERT_EQ(Open(), 0u) << RecordedText();
    EXPECT_EQ(SendByte(0x10), lifted) << "lifted " << lifted;
    EXPECT_EQ(ReceiveByte(b), lifted) << "lifted " << lifted;
  }
  EXPECT_EQ(b, 0x10);
  ASSERT_EQ(device->ReceivedBytes().size(), 1u);
}

TEST_F(TransferTest, ALineErrorAbortsAPendingReadAndTransfersFailUntilItIsCleared) {
  // A read time-out of 30 s: however late the error comes, it comes while the read waits.
  ASSERT_EQ(Open(1, 30), 0u);
  // Once the worker has taken the read request and the read is pending, the far end
  // reports a framing error.
  std::thread far([&] {
    WaitUntil([] { return !Signalled(PortFreeEvent) && !Signalled(ReadRequestEvent); });
    std::this_thread::sleep_for(200ms);
    line->InjectLineError(CE_FRAME);
  });
  uint8_t b = 0x42;
  EXPECT_FALSE(ReceiveByte(b));
  far.join();
  EXPECT_EQ(b, 0x42);
  EXPECT_EQ(RecordedText(), "Odczyt przerwany");
  EXPECT_EQ(LastErrorCode(), ERROR_OPERATION_ABORTED);

  // Until the line-event handling has cleared the error, every transfer is refused.
  EXPECT_FALSE(SendByte(0x01));
  EXPECT_EQ(RecordedText(), "Niepoprawny zapis do portu.");
  EXPECT_EQ(LastErrorCode(), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(ReceiveByte(b));
  EXPECT_EQ(RecordedText(), "Niepoprawny odczyt.");

  // The window thread's loop runs the handling.
  ASSERT_TRUE(ServeUntil([] { return (CommPort->LineErrors & CE_FRAME) != 0; }));
  EXPECT_EQ(RecordedText(), "Urządzenie wykryło błąd ramki (CE_FRAME).");
  EXPECT_EQ(LastErrorCode(), CE_FRAME);
  EXPECT_TRUE(SendByte(0x5A)) << RecordedText();
  EXPECT_TRUE(ReceiveByte(b)) << RecordedText();
  EXPECT_EQ(b, 0x5A);
}

TEST_F(TransferTest, AVanishedDeviceFailsEveryTransferAndCloseStillTidiesUp) {
  ASSERT_EQ(Open(1, 1), 0u);
  {
    // A round trip leaves the line-event worker in a dispatch (EV_TXEMPTY, EV_RXCHAR)
    // that only the window thread's loop will run.
    SynchronizeWatch watch;
    uint8_t echo = 0;
    ASSERT_TRUE(SendByte(0x30));
    ASSERT_TRUE(ReceiveByte(echo));
    ASSERT_TRUE(watch.WaitForRequest());
  }
  line->SetVanished(true);  // an adapter pulled out
  EXPECT_FALSE(SendByte(0x01));
  EXPECT_EQ(RecordedText(), "Niepoprawny zapis do portu.");
  EXPECT_EQ(LastErrorCode(), ERROR_BAD_COMMAND);
  uint8_t b = 0x02;
  EXPECT_FALSE(ReceiveByte(b));
  EXPECT_EQ(RecordedText(), "Niepoprawny odczyt.");
  EXPECT_EQ(b, 0x02);
  // Once its dispatch has run, the line-event worker finds the port refusing its
  // wait and ends by itself.
  ASSERT_TRUE(ServeUntil([] { return CommPort->EventThread->Finished(); }));
  EXPECT_EQ(ClosePort(), 0u);
  EXPECT_FALSE(CommPort->IsOpen());
  EXPECT_EQ(CommPort->EventThread, nullptr);
  EXPECT_EQ(CommPort->IoThread, nullptr);
  line->SetVanished(false);
  EXPECT_EQ(Open(1, 1), 0u) << "plugged back in";
}

TEST_F(TransferTest, AStopAndATransferRequestTogetherEndTheWorkerWithoutTheTransfer) {
  ASSERT_EQ(Open(1, 1), 0u);
  TZapisOdczytThread &worker = *CommPort->IoThread;
  // Hand over a read by hand; nothing arrives, so the worker stays in it for ~1 s.
  ASSERT_TRUE(ResetEvent(PortFreeEvent));
  ASSERT_TRUE(SetEvent(ReadRequestEvent));
  ASSERT_TRUE(WaitUntil([] { return !Signalled(ReadRequestEvent); })) << "the worker took the read";
  // Both wait for the worker when it comes back from the read.
  ASSERT_TRUE(SetEvent(worker.StopEvent));
  ASSERT_TRUE(SetEvent(WriteRequestEvent));
  ASSERT_TRUE(WaitUntil([&] { return worker.Finished(); }));
  EXPECT_EQ(RecordedText(), "Timeout odczytu.") << "the read under way finished first";
  EXPECT_TRUE(Signalled(PortFreeEvent));
  EXPECT_TRUE(Signalled(WriteRequestEvent)) << "the write request was never taken";
  EXPECT_TRUE(device->ReceivedBytes().empty());
  EXPECT_EQ(ClosePort(), 0u);
}

TEST_F(TransferTest, WithoutAPortObjectTheWorkerRefusesEachRequestOnce) {
  // A port object of its own, while CommPort (which the worker serves) does not exist.
  ASSERT_EQ(CommPort, nullptr);
  TComm own;
  own.Configure(kPort, 19200, 1, 1);
  ASSERT_EQ(own.Open(), 0u) << RecordedText();
  uint8_t b = 0x21;
  for (int i = 0; i < 2; ++i) {
    RecordError("", 0);
    EXPECT_FALSE(SendByte(0x20));
    EXPECT_EQ(RecordedText(), "Port nie jest otwarty, niemożliwa operacja.");
    EXPECT_EQ(LastErrorCode(), 0xFFFFFFFFu);
    RecordError("", 0);
    EXPECT_FALSE(ReceiveByte(b));
    EXPECT_EQ(RecordedText(), "Port nie jest otwarty, niemożliwa operacja.");
  }
  EXPECT_EQ(b, 0x21);
  // The requests were taken back: the worker is idle, not spinning on them.
  EXPECT_FALSE(Signalled(WriteRequestEvent));
  EXPECT_FALSE(Signalled(ReadRequestEvent));
  EXPECT_TRUE(Signalled(PortFreeEvent));
  EXPECT_TRUE(device->ReceivedBytes().empty());
  EXPECT_EQ(own.Close(), 0u);
}

TEST_F(TransferTest, PurgePortEmptiesTheInputQueue) {
  PurgePort();  // no port object: nothing happens
  ASSERT_EQ(Open(), 0u);
  ASSERT_TRUE(SendByte(0x31));
  ASSERT_TRUE(SendByte(0x32));
  ASSERT_TRUE(WaitUntil([&] { return InputQueued(CommPort->Handle) == 2; }));
  PurgePort();
  EXPECT_EQ(InputQueued(CommPort->Handle), 0u);
  ASSERT_TRUE(SendByte(0x33));
  uint8_t b = 0;
  EXPECT_TRUE(ReceiveByte(b));
  EXPECT_EQ(b, 0x33);
}

}  // namespace
}  // namespace serialtest
