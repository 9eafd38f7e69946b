// The port map: which device a port name opens.
#include "platform/ports/portmap.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "platform/ports/simdevice.h"
#include "platform/win/win32.h"
#include "tests/common/env.h"
#include "tests/common/tempdir.h"

using namespace win;

namespace {

using EnvGuard = testcommon::ScopedEnv;

// Takes each byte sent to it and does nothing, so a port can be opened on it without any reply
// coming back.
class Silent : public sim::Device {
 public:
  void HostByte(uint8_t, const sim::LineSettings &) override {}
};

TEST(PortMap, PortNames) {
  struct Case {
    const char *name;
    unsigned number;
  } cases[] = {{"Com1", 1},     {"COM7", 7},  {"com12", 12}, {"\\\\.\\COM10", 10}, {"Com255", 255},
               {"Com0", 0},     {"Com", 0},   {"Com01", 0},  {"Com256", 0},        {"Com1a", 0},
               {"Comm2", 0},    {"/dev/ttyS0", 0}};
  for (const Case &c : cases) EXPECT_EQ(detail::PortNumber(c.name), c.number) << c.name;
}

TEST(PortMap, ValueFromTheEnvironmentElseTtyS) {
  EnvGuard unset("MORVIDT_COM3", nullptr);
  // The tty number is one below the port number, so port 3 falls back to ttyS2. A variable set to
  // the empty string counts as unset.
  EXPECT_EQ(portmap::Value(3), "/dev/ttyS2");
  {
    EnvGuard empty("MORVIDT_COM3", "");
    EXPECT_EQ(portmap::Value(3), "/dev/ttyS2");
  }
  EnvGuard set("MORVIDT_COM3", "sim:reader:/tmp/card.img");
  EXPECT_EQ(portmap::Value(3), "sim:reader:/tmp/card.img");
}

TEST(PortMap, ComNameOpensTheMappedDevice) {
  // The device is attached under the name that follows "sim:" in the variable, so opening Com7
  // leads through MORVIDT_COM7 to this device. HostOpen() then shows from the device's side
  // whether the port is held.
  auto line = sim::Attach("test-xyz", std::make_shared<Silent>());
  EnvGuard set("MORVIDT_COM7", "sim:test-xyz");
  HANDLE h = CreateFileA("Com7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(line->HostOpen());
  // Whatever case the name comes in, it is the same port, held already.
  EXPECT_EQ(CreateFileA("COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  EXPECT_FALSE(line->HostOpen());
  // The variable still names test-xyz, but no device is attached under it now, so the open fails
  // as not found and no longer as access denied.
  sim::Detach("test-xyz");
  EXPECT_EQ(CreateFileA("com7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PortMap, PlainFileIsNoCharacterDevice) {
  testcommon::TempDir dir("morvidt-portmap");
  ASSERT_FALSE(dir.Path().empty());
  std::string path = dir / "not-a-port";
  // The temporary stream is closed at the end of this statement, so the file exists with its byte
  // before the port is opened.
  std::ofstream(path) << "x";
  EnvGuard set("MORVIDT_COM9", path.c_str());
  HANDLE h = CreateFileA("Com9", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
  DCB dcb{};
  // Opening a plain file succeeds; it is the serial calls on its handle that fail, with
  // ERROR_INVALID_FUNCTION.
  EXPECT_FALSE(GetCommState(h, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(h);
  HANDLE null = CreateFileA("/dev/null", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(null), FILE_TYPE_CHAR);
  CloseHandle(null);
  EXPECT_EQ(GetFileType(null), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
