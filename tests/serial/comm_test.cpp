// The port object: its values, opening and closing with the workers, the process-wide
// CommPort, port probing, line set-up and time-outs, and every opening failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/common/simport.h"
#include "tests/common/tempdir.h"
#include "tests/serial/serial_fixture.h"

namespace serialtest {
namespace {

using namespace win;

TEST(CommObject, StartsClosedWithTheLineDefaults) {
  TComm c;
  EXPECT_EQ(c.Handle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.PortName, "Comm2");
  EXPECT_EQ(c.EventThread, nullptr);
  EXPECT_EQ(c.IoThread, nullptr);
  EXPECT_EQ(c.Events, 0x01FF);
  EXPECT_EQ(c.LineErrors, 0u);
  // The zero speed and time-outs stand until Configure() replaces them. Parity, data bits and stop
  // bits are not among its arguments, so the defaults below are what a port opens with unless the
  // fields are changed.
  EXPECT_EQ(c.BaudRate, 0u);
  EXPECT_EQ(c.Parity, EVENPARITY);
  EXPECT_EQ(c.StopBits, ONESTOPBIT);
  EXPECT_EQ(c.DataBits, 8);
  EXPECT_EQ(c.InQueueSize, 4096u);
  EXPECT_EQ(c.OutQueueSize, 2048u);
  EXPECT_EQ(c.WriteTimeoutSecs, 0);
  EXPECT_EQ(c.ReadTimeoutSecs, 0);
  EXPECT_EQ(c.Dcb.BaudRate, 0u);
  EXPECT_EQ(c.Timeouts.ReadIntervalTimeout, 0u);
}

TEST(CommObject, ConfigureNamesThePortWithoutLeadingZerosOrPrefix) {
  struct {
    uint8_t port;
    const char *name;
  } cases[] = {{1, "Com1"}, {9, "Com9"}, {10, "Com10"}, {99, "Com99"}, {255, "Com255"}};
  for (auto &c : cases) {
    TComm comm;
    // The write time-out comes before the read time-out. The values 3 and 2 differ so that a swap
    // would show. Configure() accepts every number tried, up to the 255 that fits the type, and
    // opens nothing.
    EXPECT_EQ(comm.Configure(c.port, 9600, 3, 2), 0u);
    EXPECT_EQ(comm.PortName, c.name);
    EXPECT_EQ(comm.BaudRate, 9600u);
    EXPECT_EQ(comm.WriteTimeoutSecs, 3);
    EXPECT_EQ(comm.ReadTimeoutSecs, 2);
  }
}

TEST(CommObject, ClosingWithoutAnOpenPortDoesNothingAndRecordsNothing) {
  // CommPort is shared by the whole process, so this holds only if the tests run earlier deleted
  // their port object and reset the pointer.
  ASSERT_EQ(CommPort, nullptr);
  // A known text and code are recorded first, so that any recording by the two calls to close
  // would replace them.
  RecordError("earlier", 77);
  EXPECT_EQ(ClosePort(), 0u);
  TComm never;
  EXPECT_EQ(never.Close(), 0u);
  EXPECT_EQ(LastErrorText(), "earlier");
  EXPECT_EQ(LastErrorCode(), 77u);
}

TEST(CommObject, RecordErrorReplacesTextAndCodeAndTakesAnAbsentTextAsEmpty) {
  // Starting from a text that is not empty shows that a null text clears the old one instead of
  // leaving it.
  RecordError("first", 1);
  RecordError(nullptr, 2);
  EXPECT_EQ(LastErrorText(), "");
  EXPECT_EQ(LastErrorCode(), 2u);
  RecordErrorCode(3);
  RecordError("second", 4);
  RecordErrorCode(5);
  EXPECT_EQ(LastErrorText(), "second") << "the code alone leaves the text";
  EXPECT_EQ(LastErrorCode(), 5u);
}

class CommPortTest : public SerialTest {};

TEST_F(CommPortTest, OpenStartsBothWorkersAndSetsUpTheLine) {
  // The leftovers must be gone after a successful opening, which resets both the text and the
  // code.
  RecordError("left over", 99);
  ASSERT_EQ(Open(1, 1), 0u) << RecordedText();
  ASSERT_NE(CommPort, nullptr);
  EXPECT_TRUE(CommPort->IsOpen());
  EXPECT_NE(CommPort->EventThread, nullptr);
  EXPECT_NE(CommPort->IoThread, nullptr);
  EXPECT_EQ(LastErrorText(), "");
  EXPECT_EQ(LastErrorCode(), 0u);
  EXPECT_FALSE(Signalled(AbortEvent));

  DCB dcb{};
  ASSERT_TRUE(GetCommState(CommPort->Handle, &dcb));
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  // Output waits for the far end to raise CTS, which is how a busy device holds the sender back.
  // DSR and XON/XOFF take no part, so all byte values can pass as data.
  EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
  EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
  EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_DISABLE);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fInX, 0u);
  EXPECT_EQ(dcb.fAbortOnError, 1u);

  // What the far end sees.
  EXPECT_EQ(line->Settings(), (sim::LineSettings{19200, EVENPARITY, 8, ONESTOPBIT}));
  EXPECT_TRUE(line->Rts());
  EXPECT_FALSE(line->Dtr());
}

TEST_F(CommPortTest, OpenCloseCyclesKeepWorkersExactlyWhileOpen) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(Open(), 0u) << RecordedText();
    EXPECT_NE(CommPort->EventThread, nullptr);
    EXPECT_NE(CommPort->IoThread, nullptr);
    EXPECT_FALSE(Signalled(AbortEvent)) << "each opening has a fresh abort event";
    uint8_t b = 0;
    // The byte comes back from the echoing device, so both directions work. Its value changes with
    // each cycle (0x40, 0x41, 0x42), so one left over from an earlier opening would not match.
    EXPECT_TRUE(SendByte(static_cast<uint8_t>(0x40 + cycle)));
    EXPECT_TRUE(ReceiveByte(b));
    EXPECT_EQ(b, 0x40 + cycle);

    // Kept aside because closing resets the object's Handle, and the old value is needed to see
    // that the system handle is gone.
    const HANDLE was = CommPort->Handle;
    EXPECT_EQ(ClosePort(), 0u);
    EXPECT_EQ(CommPort->Handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CommPort->IsOpen());
    EXPECT_EQ(CommPort->EventThread, nullptr);
    EXPECT_EQ(CommPort->IoThread, nullptr);
    // The abort event stays signalled after closing. The next cycle expects it unsignalled, so an
    // opening must not carry over the old state.
    EXPECT_TRUE(Signalled(AbortEvent));
    // FILE_TYPE_UNKNOWN alone can also describe a valid handle, so the last error is checked
    // straight afterwards to tell the two apart.
    EXPECT_EQ(GetFileType(was), FILE_TYPE_UNKNOWN) << "the handle is closed";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(PortAvailable(kPort));
    // Closing again is harmless.
    EXPECT_EQ(ClosePort(), 0u);
    EXPECT_EQ(CommPort->Close(), 0u);
  }
}

TEST_F(CommPortTest, ClosingRightAfterOpeningFindsWorkersReadyToStop) {
  // Both workers create their stop events as they start; a Close that came before
  // that would wait for them forever.
  for (int i = 0; i < 20; ++i) {
    // Repeated because the outcome depends on how far the new threads have got. A failure may show
    // as a test that never ends, not as a failed expectation.
    ASSERT_EQ(Open(), 0u) << i;
    ASSERT_EQ(ClosePort(), 0u) << i;
  }
}

TEST_F(CommPortTest, OpenOnAnOpenObjectClosesItAndStartsAgain) {
  ASSERT_EQ(Open(), 0u);
  const HANDLE first = CommPort->Handle;
  RecordError("stale", 3);
  // The object's own Open() restarts an open port, whereas InitPort() refuses one. It also has to
  // clear the stale error recorded above.
  ASSERT_EQ(CommPort->Open(), 0u) << RecordedText();
  EXPECT_NE(CommPort->Handle, first);
  EXPECT_EQ(GetFileType(first), FILE_TYPE_UNKNOWN) << "the first handle is closed";
  EXPECT_EQ(LastErrorText(), "");
  EXPECT_NE(CommPort->EventThread, nullptr);
  EXPECT_NE(CommPort->IoThread, nullptr);
  EXPECT_FALSE(Signalled(AbortEvent));
  uint8_t b = 0;
  EXPECT_TRUE(SendByte(0x3C));
  EXPECT_TRUE(ReceiveByte(b));
  EXPECT_EQ(b, 0x3C);
}

TEST_F(CommPortTest, InitPortOnAnOpenPortRefusesAndLeavesThePortAsItWas) {
  ASSERT_EQ(Open(), 0u);
  TComm *const port = CommPort;
  const HANDLE handle = port->Handle;
  // The raw addresses are for comparison only; the port object owns the workers. Equal addresses
  // afterwards show that the refusal did not restart them.
  auto *const events = port->EventThread.get();
  auto *const io = port->IoThread.get();
  // The open port's own number and its neighbour are both refused: what counts is that CommPort is
  // open, not which port is asked for.
  for (uint8_t other : {kPort, uint8_t{kPort + 1}}) {
    SCOPED_TRACE(int{other});
    // 5 is also the value of ERROR_ACCESS_DENIED, so it is the recorded text that tells this
    // refusal from a port taken by another opener.
    EXPECT_EQ(InitPort(other, 19200, 1, 1), 5u);
    EXPECT_EQ(RecordedText(), "Ten port jest już zainicjowany");
    EXPECT_EQ(LastErrorCode(), 5u);
    EXPECT_EQ(CommPort, port);
    EXPECT_EQ(port->Handle, handle);
    EXPECT_EQ(port->EventThread.get(), events);
    EXPECT_EQ(port->IoThread.get(), io);
  }
  uint8_t b = 0;
  EXPECT_TRUE(SendByte(0x99));
  EXPECT_TRUE(ReceiveByte(b));
  EXPECT_EQ(b, 0x99);
}

TEST_F(CommPortTest, InitPortAfterClosingReplacesThePortObject) {
  // A port object of a derived class shows whether the next InitPort replaced it.
  struct Marked : TComm {};
  ASSERT_EQ(CommPort, nullptr);
  // Allocated with new because the clean-up of CommPort deletes it. The derived type serves as the
  // mark, as a new object might get the address of the old one and a comparison of pointers would
  // prove nothing.
  CommPort = new Marked;
  ASSERT_EQ(CommPort->Configure(kPort, 19200, 1, 1), 0u);
  ASSERT_EQ(CommPort->Open(), 0u);
  EXPECT_EQ(InitPort(kPort, 19200, 1, 1), 5u);
  EXPECT_NE(dynamic_cast<Marked *>(CommPort), nullptr) << "an open port is never replaced";
  ASSERT_EQ(ClosePort(), 0u);
  ASSERT_EQ(InitPort(kPort, 9600, 1, 1), 0u) << RecordedText();
  EXPECT_EQ(dynamic_cast<Marked *>(CommPort), nullptr);
  EXPECT_TRUE(CommPort->IsOpen());
  // The speed differs from the first opening's 19200, which shows that the new object's values
  // were used.
  EXPECT_EQ(line->Settings().baudRate, 9600u);
}

TEST_F(CommPortTest, PortAvailableIsFalseExactlyWhileThePortIsOpen) {
  EXPECT_TRUE(PortAvailable(kPort));
  ASSERT_EQ(Open(), 0u);
  EXPECT_FALSE(PortAvailable(kPort));
  ASSERT_EQ(ClosePort(), 0u);
  EXPECT_TRUE(PortAvailable(kPort));
  // The answer is also false for a port whose device does not exist, not just for one in use.
  PortMapEntry nothing(kPort + 1, "sim:no-such-device");
  EXPECT_FALSE(PortAvailable(kPort + 1));
}

TEST_F(CommPortTest, ASecondOpenerIsDeniedAccess) {
  ASSERT_EQ(Open(), 0u);
  // A separate object does not pass through the CommPort check in InitPort(), so here the device
  // itself refuses the second handle.
  TComm second;
  second.Configure(kPort, 19200, 1, 1);
  EXPECT_EQ(second.Open(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RecordedText(), "Zabroniony dostęp do urządzenia.");
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.EventThread, nullptr);
  EXPECT_EQ(second.IoThread, nullptr);
  EXPECT_TRUE(CommPort->IsOpen());
}

// Devices that cannot be opened as a port, and what each failure records.
class CommOpenFailure : public ::testing::Test {
 protected:
  // InitPort() leaves its object in CommPort even when it fails. Deleting it and resetting the
  // pointer lets later tests start without a port.
  ~CommOpenFailure() override {
    delete CommPort;
    CommPort = nullptr;
  }
  // Must stay declared before dir_, which is initialised from it.
  testcommon::TempDir tmp_{"serialtest"};
  std::string dir_ = tmp_.Path();
};

TEST_F(CommOpenFailure, EachCauseRecordsItsTextAndReturnsTheSystemCode) {
  std::ofstream(dir_ + "/file") << "not a port";
  std::filesystem::create_directory(dir_ + "/directory");
  struct {
    std::string value;
    uint32_t code;
    const char *text;
  } cases[] = {
      {"sim:no-such-device", ERROR_FILE_NOT_FOUND, "System nie potrafi znależć danego urządzenia."},
      {dir_ + "/missing", ERROR_FILE_NOT_FOUND, "System nie potrafi znależć danego urządzenia."},
      {dir_ + "/directory", ERROR_ACCESS_DENIED, "Zabroniony dostęp do urządzenia."},
      // A plain file opens, but it is no character device.
      {dir_ + "/file", ERROR_INVALID_HANDLE, "Niepoprawny uchwyt do urządzenia, proces przerwany."},
      {dir_ + "/file/below", ERROR_GEN_FAILURE, "Błędnie określone urządzenie."},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.value);
    // The mapping lasts for one round, so each case puts its own device behind the same port
    // number.
    PortMapEntry entry(5, c.value);
    EXPECT_EQ(InitPort(5, 19200, 1, 1), c.code);
    EXPECT_EQ(RecordedText(), c.text);
    EXPECT_EQ(LastErrorCode(), c.code);
    // A failed opening still leaves a port object, closed and without workers. The next InitPort()
    // can therefore go ahead, and ClosePort() has nothing to do.
    ASSERT_NE(CommPort, nullptr);
    EXPECT_FALSE(CommPort->IsOpen());
    EXPECT_EQ(CommPort->EventThread, nullptr);
    EXPECT_EQ(CommPort->IoThread, nullptr);
    EXPECT_EQ(ClosePort(), 0u);
  }
}

TEST_F(CommOpenFailure, ACharacterDeviceThatIsNoPortLeavesAPartlyOpenedPortForCloseToTidy) {
  // /dev/null passes as a character device, but has no line settings: opening stops
  // at the line set-up with the port open and both workers running.
  {
    // An opening that went through first, so that an abort event exists for Close.
    testcommon::SimPort port(5, "serialtest-partly", std::make_shared<EchoDevice>(), true);
    // Runs in a scope of its own, so that the simulated port is detached before the same number is
    // mapped to /dev/null below.
    ASSERT_EQ(InitPort(5, 19200, 1, 1), 0u);
    ASSERT_EQ(ClosePort(), 0u);
  }
  PortMapEntry entry(5, "/dev/null");
  const uint32_t r = InitPort(5, 19200, 1, 1);
  // The exact code is left open; what matters is that the returned and the recorded one agree.
  EXPECT_NE(r, 0u);
  EXPECT_EQ(LastErrorCode(), r);
  EXPECT_EQ(RecordedText(), "Błąd podczas aktualizacji bloku kontroli danych.");
  ASSERT_NE(CommPort, nullptr);
  // A failed InitPort() does not always mean a closed port: when the line set-up fails, the handle
  // and both workers stay until Close() is called.
  EXPECT_TRUE(CommPort->IsOpen());
  EXPECT_NE(CommPort->EventThread, nullptr);
  EXPECT_NE(CommPort->IoThread, nullptr);
  // Closing goes on past the time-outs it cannot restore.
  EXPECT_EQ(CommPort->Close(), 0u);
  EXPECT_EQ(RecordedText(), "Błąd podczas aktualizacji czasów.");
  EXPECT_NE(LastErrorCode(), 0u);
  EXPECT_FALSE(CommPort->IsOpen());
  EXPECT_EQ(CommPort->EventThread, nullptr);
  EXPECT_EQ(CommPort->IoThread, nullptr);
}

TEST_F(CommPortTest, TimeoutsFollowTheSeconds) {
  struct {
    // The order is write, then read, as in Open(). Seconds become milliseconds: for 3 and 2 the
    // write limit is 3000, while the read interval and the read total are both 2000.
    uint16_t writeSecs, readSecs;
    COMMTIMEOUTS expected;
  } cases[] = {
      // 0 s read: a read returns at once with what is waiting; 0 s write: no limit.
      {0, 0, {MAXDWORD, 0, 0, 0, 0}},
      {1, 1, {1000, 0, 1000, 0, 1000}},
      {3, 2, {2000, 0, 2000, 0, 3000}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.writeSecs << "/" << c.readSecs);
    ASSERT_EQ(Open(c.writeSecs, c.readSecs), 0u) << RecordedText();
    COMMTIMEOUTS t{};
    ASSERT_TRUE(GetCommTimeouts(CommPort->Handle, &t));
    // Both the times in force on the handle and the object's own copy are compared, so the two
    // cannot drift apart unnoticed.
    for (const COMMTIMEOUTS *x : {&t, &CommPort->Timeouts}) {
      EXPECT_EQ(x->ReadIntervalTimeout, c.expected.ReadIntervalTimeout);
      EXPECT_EQ(x->ReadTotalTimeoutMultiplier, c.expected.ReadTotalTimeoutMultiplier);
      EXPECT_EQ(x->ReadTotalTimeoutConstant, c.expected.ReadTotalTimeoutConstant);
      EXPECT_EQ(x->WriteTotalTimeoutMultiplier, c.expected.WriteTotalTimeoutMultiplier);
      EXPECT_EQ(x->WriteTotalTimeoutConstant, c.expected.WriteTotalTimeoutConstant);
    }
    // The port has to be closed before the next round, because an open one refuses to be
    // initialised again.
    ASSERT_EQ(ClosePort(), 0u);
  }
}

TEST_F(CommPortTest, AReadTimeoutOfZeroReturnsAtOnceWithWhatIsWaiting) {
  ASSERT_EQ(Open(0, 0), 0u);
  ASSERT_TRUE(SendByte(0x33));
  // With no read time-out a byte still on its way would be missed, so the test waits until the
  // echo is in the input queue before it reads.
  ASSERT_TRUE(WaitUntil([&] { return InputQueued(CommPort->Handle) == 1; }));
  uint8_t b = 0;
  EXPECT_TRUE(ReceiveByte(b));
  EXPECT_EQ(b, 0x33);

  // Nothing waiting: the read completes at once with no byte.
  const auto start = std::chrono::steady_clock::now();
  // The marker value shows that a read without a byte leaves the caller's variable alone.
  b = 0x77;
  EXPECT_FALSE(ReceiveByte(b));
  // Only that it did not wait for a byte (none comes): the text tells which way it ended.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(b, 0x77);
  EXPECT_EQ(RecordedText(), "Niepoprawny odczyt.");
}

TEST_F(CommPortTest, SetTimeoutsOnAClosedPortFailsToReadTheCurrentTimes) {
  TComm closed;
  // The current times are read before new ones are set, so on a closed port that first step fails
  // and names the error.
  EXPECT_EQ(closed.SetTimeouts(1, 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RecordedText(), " Błąd odczytu aktualnych czasów.");
  EXPECT_EQ(LastErrorCode(), ERROR_INVALID_HANDLE);
}

TEST_F(CommPortTest, ApplySettingsChangesTheLineOfAnOpenPort) {
  TComm closed;
  closed.Parity = ODDPARITY;
  EXPECT_EQ(closed.ApplySettings(), 0u) << "nothing to do on a closed port";

  ASSERT_EQ(Open(), 0u);
  // Setting the fields alone does not touch the line; ApplySettings() carries them over to the
  // open port.
  CommPort->BaudRate = 9600;
  CommPort->Parity = ODDPARITY;
  CommPort->DataBits = 7;
  CommPort->StopBits = TWOSTOPBITS;
  ASSERT_EQ(CommPort->ApplySettings(), 0u) << RecordedText();
  ASSERT_TRUE(SendByte(0x41));
  const auto got = device->ReceivedBytes();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].byte, 0x41);
  // The simulated device notes the line settings with each byte it receives, so this shows the
  // format in which 0x41 was really sent.
  EXPECT_EQ(got[0].settings, (sim::LineSettings{9600, ODDPARITY, 7, TWOSTOPBITS}));
  EXPECT_EQ(CommPort->Dcb.Parity, ODDPARITY);

  // Settings the port refuses.
  CommPort->DataBits = 9;
  const uint32_t r = CommPort->ApplySettings();
  EXPECT_NE(r, 0u);
  EXPECT_EQ(LastErrorCode(), r);
  EXPECT_EQ(RecordedText(), "Błąd podczas aktualizacji bloku kontroli danych.");
}

}  // namespace
}  // namespace serialtest
