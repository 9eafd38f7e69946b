// Line events: the event table, the texts of line errors and their order, the
// handling of a batch on the window thread, and stopping the line-event worker.
#include "tests/serial/serial_fixture.h"

namespace serialtest {
namespace {

using namespace win;

TEST(EventTable, MasksFollowThePositionsOfTheSet) {
  struct {
    uint16_t events;
    uint32_t mask;
  } cases[] = {
      {0x01FF, 0x01FF},                    // the port's default: all nine events
      {0x0001, EV_BREAK},                  // position 0
      {0x0008, EV_ERR},                    // position 3
      {0x0102, EV_CTS | EV_TXEMPTY},       // positions 1 and 8
      {0xFE00, 0},                         // positions 9 to 15 mean nothing
      {0x0000, 0},
  };
  for (auto &c : cases) EXPECT_EQ(EventTableMask(c.events), c.mask) << std::hex << c.events;
}

TEST(LineErrors, EachErrorBitRecordsItsTextWithTheBitAsCode) {
  struct {
    uint32_t errors;
    const char *text;
    uint32_t code;
  } cases[] = {
      {CE_BREAK, "Urządzenie wykryło stan BREAK (CE_BREAK).", CE_BREAK},
      {CE_FRAME, "Urządzenie wykryło błąd ramki (CE_FRAME).", CE_FRAME},
      {CE_OVERRUN, "Zgubiono znaki (CE_OVERRUN).", CE_OVERRUN},
      {CE_RXOVER, "Zapełniony bufor wejściowy (CE_RXOVER).", CE_RXOVER},
      {CE_RXPARITY, "Urządzenie wykryło błąd parzystości (CE_RXPARITY).", CE_RXPARITY},
      {CE_TXFULL, "Zapełniony bufor wyjściowy (CE_TXFULL).", CE_TXFULL},
      // Several bits: recorded in table order, so the record keeps the last of them.
      {CE_FRAME | CE_RXPARITY, "Urządzenie wykryło błąd parzystości (CE_RXPARITY).", CE_RXPARITY},
      {CE_RXPARITY | CE_BREAK | CE_OVERRUN, "Urządzenie wykryło błąd parzystości (CE_RXPARITY).", CE_RXPARITY},
      {CE_BREAK | CE_FRAME, "Urządzenie wykryło błąd ramki (CE_FRAME).", CE_FRAME},
      {0x01FF, "Zapełniony bufor wyjściowy (CE_TXFULL).", CE_TXFULL},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.errors);
    TComm comm;
    comm.LineErrors = c.errors;
    RecordError("", 0);
    comm.LineEvent(EV_ERR);
    EXPECT_EQ(RecordedText(), c.text);
    EXPECT_EQ(LastErrorCode(), c.code);
  }
}

TEST(LineErrors, EventsOtherThanErrRecordNothing) {
  TComm comm;
  comm.LineErrors = CE_FRAME | CE_RXPARITY | CE_BREAK;
  RecordError("unchanged", 42);
  for (uint32_t ev : EventTable)
    if (ev != EV_ERR) comm.LineEvent(ev);
  EXPECT_EQ(LastErrorText(), "unchanged");
  EXPECT_EQ(LastErrorCode(), 42u);
}

class LineEventTest : public SerialTest {};

TEST_F(LineEventTest, FramingAndParityErrorsTogetherEndWithTheParityText) {
  ASSERT_EQ(Open(), 0u);
  line->InjectLineError(CE_FRAME | CE_RXPARITY);
  ASSERT_TRUE(ServeUntil([] { return (CommPort->LineErrors & (CE_FRAME | CE_RXPARITY)) != 0; }));
  EXPECT_EQ(CommPort->LineErrors & (CE_FRAME | CE_RXPARITY), CE_FRAME | CE_RXPARITY);
  EXPECT_EQ(RecordedText(), "Urządzenie wykryło błąd parzystości (CE_RXPARITY).");
  EXPECT_EQ(LastErrorCode(), 4u);
}

// As on Windows, a break is a line error too: the worker records its text.
TEST_F(LineEventTest, ABreakIsRecordedAsALineError) {
  ASSERT_EQ(Open(), 0u);
  line->SendBreak();
  ASSERT_TRUE(ServeUntil([] { return (CommPort->LineErrors & CE_BREAK) != 0; }));
  EXPECT_EQ(RecordedText(), "Urządzenie wykryło stan BREAK (CE_BREAK).");
  EXPECT_EQ(LastErrorCode(), CE_BREAK);
}

TEST_F(LineEventTest, AMaskWithoutErrClearsTheErrorsButRecordsNothing) {
  ASSERT_EQ(Open(), 0u);
  line->InjectLineError(CE_OVERRUN);
  RecordError("unchanged", 42);
  // Handled here directly, not through the worker, so that no EV_ERR reaches it.
  CommPort->EventsArrived(CommPort->EventThread.get(), EV_RXCHAR | EV_TXEMPTY | EV_CTS);
  EXPECT_EQ(CommPort->LineErrors, CE_OVERRUN);
  EXPECT_EQ(LastErrorText(), "unchanged");
  // The error is cleared: transfers go through again.
  uint8_t b = 0;
  EXPECT_TRUE(SendByte(0x17)) << RecordedText();
  EXPECT_TRUE(ReceiveByte(b)) << RecordedText();
  EXPECT_EQ(b, 0x17);
}

// A port object that counts the events passed on to it.
struct CountingComm : TComm {
  void LineEvent(uint32_t ev) override {
    ++calls;
    TComm::LineEvent(ev);
  }
  int calls = 0;
};

TEST_F(LineEventTest, BreakEventsAreDeliveredButNeverPassedOn) {
  CountingComm comm;
  comm.Events = 0x0001;  // EV_BREAK only
  comm.Configure(kPort, 19200, 1, 1);
  ASSERT_EQ(comm.Open(), 0u) << RecordedText();
  line->SendBreak();
  // The worker delivered the break: the handling ran (ClearCommError took CE_BREAK).
  ASSERT_TRUE(ServeUntil([&] { return (comm.LineErrors & CE_BREAK) != 0; }));
  EXPECT_EQ(comm.calls, 0);
  EXPECT_EQ(LastErrorText(), "");
  EXPECT_EQ(comm.Close(), 0u);
}

TEST_F(LineEventTest, StoppingTheWorkerWhileItWaitsEndsItAndPurgesTheQueues) {
  CountingComm comm;
  comm.Events = 0x0001;  // received bytes do not wake the worker
  comm.Configure(kPort, 19200, 1, 1);
  ASSERT_EQ(comm.Open(), 0u) << RecordedText();
  for (uint8_t b : {1, 2, 3}) line->Send(b);
  ASSERT_TRUE(WaitUntil([&] { return InputQueued(comm.Handle) == 3; }));
  comm.EventThread->Stop();
  comm.EventThread->WaitFor();
  EXPECT_TRUE(comm.EventThread->Finished());
  EXPECT_EQ(InputQueued(comm.Handle), 0u);
  EXPECT_EQ(comm.calls, 0);
  EXPECT_EQ(comm.Close(), 0u);
  EXPECT_EQ(comm.EventThread, nullptr);
}

TEST_F(LineEventTest, CloseServesTheWorkersPendingDispatchInsteadOfDeadlocking) {
  CountingComm comm;
  comm.Events = 0x0008;  // EV_ERR only: the one dispatch is the injected error's
  comm.Configure(kPort, 19200, 1, 1);
  ASSERT_EQ(comm.Open(), 0u) << RecordedText();
  SynchronizeWatch watch;
  line->InjectLineError(CE_OVERRUN);
  // The worker now blocks until the window thread runs its dispatch.
  ASSERT_TRUE(watch.WaitForRequest());
  EXPECT_EQ(comm.calls, 0);
  EXPECT_EQ(comm.Close(), 0u);
  EXPECT_EQ(comm.calls, 1) << "Close ran the dispatch while it waited";
  EXPECT_EQ(comm.LineErrors, CE_OVERRUN);
  EXPECT_EQ(RecordedText(), "Zgubiono znaki (CE_OVERRUN).");
  EXPECT_EQ(LastErrorCode(), CE_OVERRUN);
  EXPECT_EQ(comm.EventThread, nullptr);
}

}  // namespace
}  // namespace serialtest
