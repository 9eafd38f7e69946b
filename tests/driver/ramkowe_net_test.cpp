// The simulated multiplexer served by morvidt-sim over RFC 2217: the exchange in framed
// mode through an rfc2217:// port, and pyserial's RFC 2217 client speaking frames to it
// with a codec of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/laczekasy.h"
#include "driver/ramkowe.h"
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

const std::string kExample = testcommon::SourcePath("examples/mux.txt");

// Each test starts its own simulator, so no multiplexer state passes from one test to the other.
struct MuxServer : testcommon::SimServer {
  MuxServer() : SimServer({"--device", "mux:" + kExample}) {}
};

TEST(RamkoweSiec, ExchangesInFramesThroughANetworkSerialPort) {
  MuxServer server;
  ASSERT_EQ(server.url.rfind("rfc2217://", 0), 0u) << server.url;
  // The 12 in the variable's name matches the port opened next; change both together.
  ScopedEnv env("MORVIDT_COM12", server.url);
  ASSERT_TRUE(OtwarcieLacza(12, 19200));
  ZerowanieStanuRamkowego();
  TrybRamkowy = true;
  KanalMultipleksera = 3;
  PredkoscZadana = 9600;
  LimitPowtorzen = 2;
  std::memcpy(HasloMultipleksera, "00000000", 9);
  PierwszaWymiana = false;
  KodWyniku = 0;
  // The count of 4 takes in the ACK, but the buffer starts after it, so the type 0x16 is at index
  // 0.
  WykonanieRozkazu(0xFE, 4, 0, 0);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_EQ(BuforOdpowiedzi[0], 0x16);
  // Article 100, low byte first: 100 + 0 * 256.
  BuforRozkazu[0] = 100;
  BuforRozkazu[1] = 0;
  WykonanieRozkazu(0xAC, 1, 2, 36);
  EXPECT_EQ(KodWyniku, Wynik::BrakRekordu);
  // Twelve characters and the terminating zero.
  char tekst[13];
  // Clears the missing-record result, which would otherwise fail the next check.
  KodWyniku = 0;
  OdczytanieTekstuMultipleksera(tekst);
  EXPECT_EQ(KodWyniku, 0);
  EXPECT_STREQ(tekst, "MORVIDT MUX8");
  ZamkniecieLacza();
}

TEST(RamkoweSiec, PyserialClientWithACodecOfItsOwn) {
  // Importing the module in a child first lets a missing package be told apart from a failed
  // exchange.
  Child probe;
  ASSERT_TRUE(probe.Start({"/usr/bin/python3", "-c", "import serial.rfc2217"}));
  MORVIDT_REQUIRE_TOOL(probe.Wait() == 0, "python3-serial");
  MuxServer server;
  ASSERT_FALSE(server.url.empty());
  Child python;
  ASSERT_TRUE(python.Start({"/usr/bin/python3", testcommon::SourcePath("tests/driver/pyserial_mux.py"), server.url}));
  // Status 00, then the answer in hex: ACK 06, type 16, version 03, letter 42 ('B').
  EXPECT_EQ(python.ReadLine(), "00 06160342");
  EXPECT_EQ(python.ReadLine(), "00 4d4f5256494454204d555838");
  // A status with no data still prints the separating space.
  EXPECT_EQ(python.ReadLine(), "01 ");
  EXPECT_EQ(python.Wait(), 0);
}

}  // namespace
