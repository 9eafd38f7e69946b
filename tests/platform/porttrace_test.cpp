// The byte trace on a tty: a pseudo-terminal's slave end opened by its path with
// MORVIDT_TRACE set, the test playing the far end on the master. (The trace's file is
// the process's first; this is the one test of this program that traces.)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/win32.h"
#include "tests/common/env.h"

using namespace win;

namespace {

// The lines of the trace without their time; each must name this process as its
// writer, "NAME[PID]".
std::vector<std::string> Events(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> events;
  std::string line;
  const std::string who = std::string(program_invocation_short_name) + "[" + std::to_string(getpid()) + "] ";
  while (std::getline(in, line)) {
    const std::string rest = line.substr(line.find(' ') + 1);
    EXPECT_TRUE(rest.starts_with(who)) << line;
    events.push_back(rest.substr(rest.starts_with(who) ? who.size() : 0));
  }
  return events;
}

TEST(PortTrace, TtyBytesTimeOutPurgeGoneAndClose) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("morvidt-porttrace-" + std::to_string(getpid()) + ".txt")).string();
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  termios raw{};
  tcgetattr(master, &raw);
  cfmakeraw(&raw);
  cfsetspeed(&raw, B9600);  // the two ends share their settings: the port opens at 9600
  tcsetattr(master, TCSANOW, &raw);

  HANDLE h;
  {
    testcommon::ScopedEnv trace("MORVIDT_TRACE", file);
    h = CreateFileA(slave.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                    nullptr);
  }
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();

  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.BaudRate = 19200;
  dcb.Parity = EVENPARITY;
  ASSERT_TRUE(SetCommState(h, &dcb));
  COMMTIMEOUTS t{};
  t.ReadTotalTimeoutConstant = 50;
  ASSERT_TRUE(SetCommTimeouts(h, &t));

  DWORD n = 0;
  const uint8_t out[] = {0x41, 0xFF};
  ASSERT_TRUE(WriteFile(h, out, sizeof out, &n, nullptr));
  uint8_t far[2] = {};
  ASSERT_EQ(read(master, far, 2), 2);
  ASSERT_EQ(write(master, "\x06", 1), 1);
  uint8_t in[2] = {};
  ASSERT_TRUE(ReadFile(h, in, 2, &n, nullptr));  // one byte, then the time-out
  EXPECT_EQ(n, 1u);
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
  close(master);  // the far end goes, as a USB adapter pulled out
  EXPECT_FALSE(ReadFile(h, in, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
  ASSERT_TRUE(CloseHandle(h));

  const std::vector<std::string> events = Events(file);
  std::filesystem::remove(file);
  ASSERT_GE(events.size(), 2u);
  EXPECT_TRUE(events[0].starts_with("trace started ")) << events[0];
  const std::vector<std::string> expected = {
      "#1 open " + slave + " -> " + slave + " (a pseudo-terminal)",
      "#1 settings 9600 8 none 1 flow=none",
      "#1 out rts=1",
      "#1 out dtr=1",
      "#1 settings 19200 8 even 1 flow=none",
      "#1 tx 0x41 even",
      "#1 tx 0xFF even",
      "#1 rx 0x06 even",
      "#1 timeout read 1 of 2 bytes",
      "#1 purge rx-clear",
      "#1 gone error=22 (the device went away)",
      "#1 close",
  };
  EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()), expected);
}

}  // namespace
