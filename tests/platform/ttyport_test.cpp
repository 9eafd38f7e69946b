// The tty backend against a pseudo-terminal pair: the port is the slave end, the test
// plays the far end on the master.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports/ttyport.h"
#include "platform/win/win32.h"

using namespace win;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

HANDLE Open(const std::string &path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Overlapped {
  OVERLAPPED ov{};
  Overlapped() { ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(ov.hEvent); }
};

class TtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = ptsname(master);
    // The master end raw too, so that what the port sends arrives unchanged.
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    h = Open(slave);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (master >= 0) close(master);
  }

  void SetUpLikeTheReaderLink() {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.BaudRate = 19200;
    dcb.ByteSize = 8;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = 1;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 1;
    ASSERT_TRUE(SetCommState(h, &dcb)) << GetLastError();
    COMMTIMEOUTS t{200, 0, 200, 0, 1000};
    ASSERT_TRUE(SetCommTimeouts(h, &t));
  }

  // Reads n bytes from the master end (at most 5 s).
  std::vector<uint8_t> FarEndReads(size_t n) {
    std::vector<uint8_t> got;
    auto end = Clock::now() + std::chrono::seconds(5);
    while (got.size() < n && Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[64];
      ssize_t r = read(master, buf, sizeof buf);
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  BOOL Transfer(bool write, uint8_t *buf, DWORD n, DWORD &done) {
    Overlapped o;
    BOOL ok = write ? WriteFile(h, buf, n, &done, &o.ov) : ReadFile(h, buf, n, &done, &o.ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &o.ov, &done, TRUE);
    return ok;
  }

  int master = -1;
  std::string slave;
  HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(TtyPortTest, DataGoesBothWaysUnchanged) {
  SetUpLikeTheReaderLink();
  EXPECT_EQ(GetFileType(h), FILE_TYPE_CHAR);
  // Every byte value, 0xFF included (the error marking doubles it on the way in).
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  DWORD done = 0;
  ASSERT_TRUE(Transfer(true, all.data(), 256, done));
  EXPECT_EQ(done, 256u);
  EXPECT_EQ(FarEndReads(256), all);

  ASSERT_EQ(write(master, all.data(), all.size()), 256);
  std::vector<uint8_t> in(256);
  COMMTIMEOUTS t{0, 0, 3000, 0, 1000};  // all 256 or 3 s
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  ASSERT_TRUE(Transfer(false, in.data(), 256, done));
  EXPECT_EQ(done, 256u);
  EXPECT_EQ(in, all);
}

TEST_F(TtyPortTest, ReadOfASilentLineTimesOutWithNoBytes) {
  SetUpLikeTheReaderLink();
  uint8_t b = 0x77;
  DWORD done = 99;
  auto start = Clock::now();
  ASSERT_TRUE(Transfer(false, &b, 1, done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(b, 0x77);
  EXPECT_GE(Clock::now() - start, milliseconds(195));
  // Read time-out 0: at once with what is waiting.
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 1000};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  Overlapped o;
  EXPECT_TRUE(ReadFile(h, &b, 1, &done, &o.ov));
  EXPECT_EQ(done, 0u);
}

TEST_F(TtyPortTest, ReadPendsUntilTheFarEndAnswers) {
  SetUpLikeTheReaderLink();
  uint8_t b = 0;
  DWORD done = 0;
  Overlapped o;
  ASSERT_FALSE(ReadFile(h, &b, 1, &done, &o.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  uint8_t ack = 0x06;
  ASSERT_EQ(write(master, &ack, 1), 1);
  ASSERT_TRUE(GetOverlappedResult(h, &o.ov, &done, TRUE));
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(b, 0x06);
}

TEST_F(TtyPortTest, PortIsHeldExclusively) {
  EXPECT_EQ(Open(slave), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A probe without overlapped I/O is refused the same way.
  EXPECT_EQ(CreateFileA(slave.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(h));
  h = Open(slave);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
}

TEST_F(TtyPortTest, SettingsAreAppliedAndReadBack) {
  SetUpLikeTheReaderLink();
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.ByteSize, 8);
  dcb.Parity = ODDPARITY;
  ASSERT_TRUE(SetCommState(h, &dcb));
  ASSERT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(dcb.Parity, ODDPARITY);
  dcb.BaudRate = 12345;  // no such speed
  EXPECT_FALSE(SetCommState(h, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // What the device itself holds: the speed, raw mode, errors marked in the stream.
  int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (INPCK | PARMRK | IXON), static_cast<tcflag_t>(INPCK | PARMRK));
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | CRTSCTS), static_cast<tcflag_t>(CLOCAL | CREAD));
}

// Linux keeps a tty's settings between openings: whatever an earlier program or an
// earlier run left on it, the port opens, takes the reader's settings, and follows the
// reader's parity switches between command and data bytes.
TEST_F(TtyPortTest, ReaderSettingsTakeWhateverStateTheTtyWasLeftIn) {
  struct Prior {
    const char *what;
    speed_t speed;
    tcflag_t frame;  // beyond CS8 (a pseudo-terminal drops PARENB and keeps the rest)
    bool raw;
  } priors[] = {
      {"the reader's speed, raw, as an earlier run leaves it", B19200, 0, true},
      {"the reader's speed, cooked (stty 19200)", B19200, 0, false},
      {"the reader's speed, odd parity", B19200, PARENB | PARODD, true},
      {"the reader's speed, mark parity and two stop bits", B19200, PARENB | PARODD | CMSPAR | CSTOPB, false},
      {"space parity", B19200, PARENB | CMSPAR, true},
      {"a slower speed, cooked", B9600, 0, false},
      {"a fresh pseudo-terminal's speed", B38400, 0, false},
      {"a faster speed, even parity", B115200, PARENB, true},
      {"hung up (speed 0)", B0, 0, false},
  };
  ASSERT_TRUE(CloseHandle(h));
  h = INVALID_HANDLE_VALUE;
  for (const Prior &p : priors) {
    SCOPED_TRACE(p.what);
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    if (p.raw) {
      cfmakeraw(&t);
    } else {
      t.c_lflag |= ICANON | ECHO | ISIG;
      t.c_iflag |= ICRNL | IXON;
    }
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) | CS8 | p.frame;
    cfsetispeed(&t, p.speed);
    cfsetospeed(&t, p.speed);
    tcsetattr(fd, TCSANOW, &t);  // what is refused stays as it was: still a prior state
    close(fd);

    h = Open(slave);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_NO_FATAL_FAILURE(SetUpLikeTheReaderLink());
    DCB dcb{};
    for (BYTE parity : {ODDPARITY, EVENPARITY, NOPARITY, EVENPARITY}) {
      ASSERT_TRUE(GetCommState(h, &dcb));
      dcb.Parity = parity;
      EXPECT_TRUE(SetCommState(h, &dcb)) << "parity " << int{parity} << ": " << GetLastError();
    }
    // A pseudo-terminal keeps the settings as asked.
    ASSERT_TRUE(GetCommState(h, &dcb));
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    ASSERT_TRUE(CloseHandle(h));
    h = INVALID_HANDLE_VALUE;

    // And the device holds the speed, raw, after the port is closed.
    fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  }
}

TEST_F(TtyPortTest, ModemLineCallsFailCleanlyOnAPseudoTerminal) {
  SetUpLikeTheReaderLink();
  DWORD ms = 0x1234;
  EXPECT_FALSE(GetCommModemStatus(h, &ms));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  for (DWORD f : {SETRTS, CLRRTS, SETDTR, CLRDTR}) {
    EXPECT_FALSE(EscapeCommFunction(h, f));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  }
  // Output flow control has no CTS to obey there: bytes still go.
  uint8_t b = 0x01;
  DWORD done = 0;
  ASSERT_TRUE(Transfer(true, &b, 1, done));
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(FarEndReads(1), std::vector<uint8_t>{0x01});
}

TEST_F(TtyPortTest, VanishedDeviceFailsTheTransferAndStaysDead) {
  SetUpLikeTheReaderLink();
  COMMTIMEOUTS t{0, 0, 0, 0, 0};  // no time-outs: only the loss can end the read
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR | EV_ERR));
  uint8_t b;
  DWORD done, mask;
  Overlapped r, e;
  ASSERT_FALSE(ReadFile(h, &b, 1, &done, &r.ov));
  ASSERT_FALSE(WaitCommEvent(h, &mask, &e.ov));
  close(master);  // the far end is gone, as a USB adapter pulled out
  master = -1;
  EXPECT_FALSE(GetOverlappedResult(h, &r.ov, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
  EXPECT_FALSE(GetOverlappedResult(h, &e.ov, &done, TRUE));
  EXPECT_FALSE(ReadFile(h, &b, 1, &done, &r.ov));
  EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
  // The port's I/O thread does not spin on the dead descriptor.
  clock_t before = clock();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_LT(static_cast<double>(clock() - before) / CLOCKS_PER_SEC, 0.1);
}

TEST(TtyPort, MissingDeviceIsNotFound) {
  EXPECT_EQ(Open("/dev/no-such-serial-port"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(TtyPort, MarkDecoderUndoesTheMarking) {
  using detail::MarkDecoder;
  struct Case {
    std::vector<uint8_t> in;
    std::vector<uint8_t> bytes;   // data bytes in order
    std::vector<uint8_t> marked;  // bytes that came marked
  } cases[] = {
      {{0x01, 0x02}, {0x01, 0x02}, {}},
      {{0xFF, 0xFF}, {0xFF}, {}},
      {{0x06, 0xFF, 0x00, 0x41, 0x07}, {0x06, 0x07}, {0x41}},
      {{0xFF, 0x00, 0x00}, {}, {0x00}},  // a break, or a damaged 0x00
      {{0xFF, 0xFF, 0xFF, 0x00, 0xFF}, {0xFF}, {0xFF}},
  };
  for (const Case &c : cases) {
    MarkDecoder d;
    std::vector<uint8_t> bytes, marked;
    for (uint8_t in : c.in) {
      uint8_t out;
      switch (d.Feed(in, out)) {
        case MarkDecoder::Byte: bytes.push_back(out); break;
        case MarkDecoder::Marked: marked.push_back(out); break;
        case MarkDecoder::Pending: break;
      }
    }
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(marked, c.marked);
  }
}

}  // namespace
