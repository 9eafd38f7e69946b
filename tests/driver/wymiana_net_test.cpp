// The simulated register served by morvidt-sim over RFC 2217: the command exchange
// through an rfc2217:// port, and pyserial's RFC 2217 client speaking to it by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "driver/lacze.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "tests/common/child.h"
#include "tests/common/env.h"
#include "tests/common/required_tool.h"
#include "tests/common/simserver.h"
#include "tests/common/paths.h"

namespace {

using testcommon::Child;
using testcommon::ScopedEnv;

// The tests below rely on what this file holds: type 0x16, version 3, letter B, number 07, a
// record 2 starting with 'M' and no record 100.
const std::string kExample = testcommon::SourcePath("examples/kasa.txt");

struct RegisterServer : testcommon::SimServer {
  // Args is static because it runs before the base class exists.
  explicit RegisterServer(bool unansweredQueries = false) : SimServer(Args(unansweredQueries)) {}
  static std::vector<std::string> Args(bool unansweredQueries) {
    std::vector<std::string> args = {"--device", "register:" + kExample};
    if (unansweredQueries) args.push_back("--unanswered-queries");
    return args;
  }
};

TEST(WymianaSiec, ExchangesThroughANetworkSerialPort) {
  RegisterServer server;
  ASSERT_EQ(server.url.rfind("rfc2217://", 0), 0u) << server.url;
  ScopedEnv env("MORVIDT_COM12", server.url);
  ASSERT_TRUE(OtwarcieLacza(12, 9600));
  // A first exchange that times out is sent again; clearing the flag keeps such a repeat from
  // hiding a lost answer.
  PierwszaWymiana = false;
  KodWyniku = 0;
  WykonanieRozkazu(0xFE, 4, 0, 0);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(BuforOdpowiedzi[0], 0x16);
  // The record number goes low byte first, so {2, 0} asks for record 2.
  BuforRozkazu[0] = 2;
  BuforRozkazu[1] = 0;
  // One answer byte, two data bytes, 36 reply bytes. On success the leading status byte is not
  // kept, so the buffer starts with the article's name.
  WykonanieRozkazu(0xAC, 1, 2, 36);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(BuforOdpowiedzi[0], 'M');
  // Only the low byte changes; the high byte is still 0, which makes this record 100.
  BuforRozkazu[0] = 100;
  WykonanieRozkazu(0xAC, 1, 2, 36);
  EXPECT_EQ(KodWyniku, Wynik::BrakRekordu);
  std::string lockFile = PlikBlokadyLacza();
  ZamkniecieLacza();
  if (!lockFile.empty()) unlink(lockFile.c_str());  // the server's port was a passing one
}

// A server that does not answer questions about its settings, whose line an earlier
// client left at 19200: the next client, wanting 9600 8N1, must set them, not assume
// them.
TEST(WymianaSiec, SettingsTheServerDidNotReportAreSet) {
  RegisterServer server(true);
  ASSERT_EQ(server.url.rfind("rfc2217://", 0), 0u) << server.url;
  ScopedEnv env("MORVIDT_COM12", server.url);
  ASSERT_TRUE(OtwarcieLacza(12, 19200));
  std::string lockFile = PlikBlokadyLacza();
  ZamkniecieLacza();
  ASSERT_TRUE(OtwarcieLacza(12, 9600));
  PierwszaWymiana = false;
  KodWyniku = 0;
  // With the line still at 19200 the register would receive garbled bytes and this would time out.
  WykonanieRozkazu(0xFE, 4, 0, 0);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(BuforOdpowiedzi[0], 0x16);
  ZamkniecieLacza();
  if (!lockFile.empty()) unlink(lockFile.c_str());
}

TEST(WymianaSiec, PyserialClient) {
  Child probe;
  ASSERT_TRUE(probe.Start({"/usr/bin/python3", "-c", "import serial.rfc2217"}));
  MORVIDT_REQUIRE_TOOL(probe.Wait() == 0, "python3-serial");
  RegisterServer server;
  ASSERT_FALSE(server.url.empty());
  // The read timeout makes a lost byte show up as short output instead of a hang.
  const char *script =
      "import serial, sys\n"
      "p = serial.serial_for_url(sys.argv[1], baudrate=9600, timeout=10)\n"
      "p.write(b'\\x1b\\xfe')\n"
      "a = p.read(4)\n"
      "p.write(b'\\x1b\\xc0')\n"
      "b = p.read(3)\n"
      "print(a.hex() + ' ' + b.hex())\n";
  Child python;
  ASSERT_TRUE(python.Start({"/usr/bin/python3", "-c", script, server.url}));
  // 06 is the ACK, then type 16, version 03 and 42 for 'B'; the second answer is ACK and "07" in
  // ASCII.
  EXPECT_EQ(python.ReadLine(), "06160342 063037");
  EXPECT_EQ(python.Wait(), 0);
}

TEST(WymianaSiec, BadRegisterFileIsRefusedClearly) {
  Child child;
  // Port 0 lets the system pick a free one, so a busy port cannot cause the failure.
  ASSERT_TRUE(child.Start({testcommon::BuiltFile("morvidt-sim"), "--listen", "127.0.0.1:0", "--device", "register:/nonexistent/kasa.txt"}));
  EXPECT_EQ(child.ReadAll(), "");
  EXPECT_EQ(child.Wait(), 1);
}

}  // namespace
