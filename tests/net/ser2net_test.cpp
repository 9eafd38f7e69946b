// The rfc2217:// port against a third-party access server: ser2net in front of one end
// of a pseudo-terminal pair that socat makes. A pseudo-terminal has no modem lines and
// keeps no parity setting, so what can be checked is the negotiation, the settings the
// server reports and applies, data both ways with the bytes that need escaping, time-outs
// and purges.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/trace/portopening.h"
#include "platform/win/win32.h"
#include "tests/common/child.h"
#include "tests/common/freeport.h"
#include "tests/common/tempdir.h"
#include "tests/common/wait.h"
#include "tests/common/required_tool.h"

namespace {

using namespace std::chrono_literals;
using testcommon::Child;
using testcommon::TempDir;

bool Installed(const char *path) { return access(path, X_OK) == 0; }

using testcommon::WaitUntil;

// Reads from fd until n bytes came or the limit passed.
std::string ReadSome(int fd, size_t n, std::chrono::milliseconds limit = 5s) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[64];
    ssize_t r = read(fd, buffer, sizeof buffer);
    if (r > 0) got.append(buffer, static_cast<size_t>(r));
  }
  return got;
}

class Ser2net : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVIDT_REQUIRE_TOOL(Installed("/usr/sbin/ser2net"), "ser2net");
    MORVIDT_REQUIRE_TOOL(Installed("/usr/bin/socat"), "socat");
    device = dir / "device";
    std::string peerPath = dir / "peer";
    ASSERT_TRUE(socat.Start({"/usr/bin/socat", "pty,raw,echo=0,link=" + device,
                             "pty,raw,echo=0,link=" + peerPath}));
    ASSERT_TRUE(WaitUntil([&] { return access(device.c_str(), F_OK) == 0 && access(peerPath.c_str(), F_OK) == 0; }));
    peer = open(peerPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(peer, 0);

    port = testcommon::FreePort();
    std::string config = dir / "ser2net.yaml";
    std::ofstream(config) << "connection: &net-test\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                          << "  connector: serialdev," << device << ",19200e71,local\n";
    ASSERT_TRUE(ser2net.Start({"/usr/sbin/ser2net", "-n", "-u", "-c", config, "-P", dir / "ser2net.pid"}));
    ASSERT_TRUE(WaitUntil([&] { return testcommon::ListeningOnLoopback(port); })) << "ser2net does not listen";
    url = "rfc2217://127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    if (handle != win::INVALID_HANDLE_VALUE) win::CloseHandle(handle);
    if (peer >= 0) close(peer);
  }

  void Open() {
    handle = win::CreateFileA(url.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr, win::OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(handle, win::INVALID_HANDLE_VALUE) << win::GetLastError();
  }

  TempDir dir;
  std::string device, url;
  int port = 0;
  int peer = -1;
  Child socat, ser2net;
  win::HANDLE handle = win::INVALID_HANDLE_VALUE;
};

TEST_F(Ser2net, SettingsReportedAndApplied) {
  Open();
  // The port opens with the settings the server has for its device.
  win::DCB dcb{};
  ASSERT_TRUE(win::GetCommState(handle, &dcb));
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, win::EVENPARITY);
  EXPECT_EQ(dcb.StopBits, win::ONESTOPBIT);

  // New settings reach the device's terminal (all but the parity, which a
  // pseudo-terminal does not keep).
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = win::ODDPARITY;
  dcb.StopBits = win::TWOSTOPBITS;
  ASSERT_TRUE(win::SetCommState(handle, &dcb));
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t{};
  bool applied = WaitUntil([&] {
    tcgetattr(fd, &t);
    return cfgetospeed(&t) == B9600 && (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & CSTOPB);
  });
  close(fd);
  EXPECT_TRUE(applied) << "speed " << cfgetospeed(&t) << " cflag " << std::hex << t.c_cflag;
}

TEST_F(Ser2net, DataBothWays) {
  Open();
  win::DCB dcb{};
  ASSERT_TRUE(win::GetCommState(handle, &dcb));
  dcb.ByteSize = 8;
  dcb.Parity = win::NOPARITY;
  ASSERT_TRUE(win::SetCommState(handle, &dcb));
  win::COMMTIMEOUTS t{0, 0, 300, 0, 1000};
  ASSERT_TRUE(win::SetCommTimeouts(handle, &t));

  // IAC, CR NUL and CR LF must come through unchanged.
  const std::string out("a\xFF" "b\r\0c\r\n\xFF\xFF", 11);
  win::DWORD n = 0;
  ASSERT_TRUE(win::WriteFile(handle, out.data(), static_cast<win::DWORD>(out.size()), &n, nullptr));
  EXPECT_EQ(n, out.size());
  EXPECT_EQ(ReadSome(peer, out.size()), out);

  const std::string in("x\xFFy\r\0z\xFF", 7);
  ASSERT_EQ(write(peer, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (got.size() < in.size() && std::chrono::steady_clock::now() < deadline) {
    char buffer[16];
    ASSERT_TRUE(win::ReadFile(handle, buffer, static_cast<win::DWORD>(in.size() - got.size()), &n, nullptr));
    got.append(buffer, n);
  }
  EXPECT_EQ(got, in);

  // Nothing more to read: the read ends with the port's time-out.
  char extra = 0;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(win::ReadFile(handle, &extra, 1, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

  // A purge is accepted; what the device sends afterwards still arrives. The server
  // takes the purge before the byte written after it, so once that byte is through,
  // so is the purge.
  ASSERT_TRUE(win::PurgeComm(handle, win::PURGE_RXCLEAR | win::PURGE_TXCLEAR));
  ASSERT_TRUE(win::WriteFile(handle, "p", 1, &n, nullptr));
  ASSERT_EQ(ReadSome(peer, 1), "p");
  ASSERT_EQ(write(peer, "after", 5), 5);
  got.clear();
  deadline = std::chrono::steady_clock::now() + 5s;
  while (got.size() < 5 && std::chrono::steady_clock::now() < deadline) {
    char buffer[16];
    ASSERT_TRUE(win::ReadFile(handle, buffer, static_cast<win::DWORD>(5 - got.size()), &n, nullptr));
    got.append(buffer, n);
  }
  EXPECT_EQ(got, "after");
}

// A port held by this process is refused to a second opener, as a local one is.
TEST_F(Ser2net, HeldExclusively) {
  Open();
  win::HANDLE second = win::CreateFileA(url.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                        win::OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(second, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
}

// A port another client holds: ser2net says so in a line of text and closes the
// connection, and the opening's reason carries that text.
TEST_F(Ser2net, InUseByAnotherClientSaysWhatTheServerSaid) {
  int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(connect(other, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  // ser2net offers its options at once, but takes the connection as its port's user
  // only once it has opened the device for it; until then a second client may win the
  // port. Once the device's bytes reach the connection, it holds the port.
  std::string seen;
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_EQ(write(peer, "held", 4), 4);
    seen += ReadSome(other, 64, 100ms);
    return seen.find("held") != std::string::npos;
  })) << "the first client never got the device's bytes: " << seen;
  win::HANDLE second = win::CreateFileA(url.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                        win::OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(second, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  portmap::Opening o = portmap::LastOpening();
  EXPECT_EQ(o.problem, portmap::Problem::Busy);
  EXPECT_EQ(o.reason.rfind("port in use: ", 0), 0u) << o.reason;
  EXPECT_NE(o.reason.find("in use\""), std::string::npos) << o.reason;
  close(other);
}

}  // namespace
