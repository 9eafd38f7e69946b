// morvidt-sim as a separate program, reached through rfc2217:// port-map values: its
// command line, the whole card read and written through the reader link over the
// network, and pyserial's RFC 2217 client speaking the reader's protocol to it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "morvidt.h"
#include "platform/rfc2217/rfc2217client.h"
#include "platform/rfc2217/rfc2217codec.h"
#include "platform/trace/portopening.h"
#include "platform/win/win32.h"
#include "reader/czytnik.h"
#include "tests/common/child.h"
#include "tests/common/env.h"
#include "tests/common/paths.h"
#include "tests/common/required_tool.h"
#include "tests/common/simserver.h"
#include "tests/common/tempdir.h"

namespace {

using namespace std::chrono_literals;
using testcommon::Child;
using testcommon::ScopedEnv;
using testcommon::TempDir;

constexpr uint8_t Port = 9;
constexpr int CardSize = 960;
using Card = std::array<uint8_t, CardSize>;

// A TCP connection to the server of url; the socket, and its own address in holder.
int ConnectTo(const std::string &url, std::string &holder) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  getsockname(fd, reinterpret_cast<sockaddr *>(&mine), &len);
  holder = "127.0.0.1:" + std::to_string(ntohs(mine.sin_port));
  return fd;
}

// The reader's blocks the editor reads: the network number's, then records 0 to 15.
std::vector<uint16_t> EditorBlocks() {
  std::vector<uint16_t> blocks{931};
  for (int i = 0; i < 16; ++i) blocks.push_back(static_cast<uint16_t>(930 - 13 * i));
  return blocks;
}

Card PatternCard() {
  Card card{};
  for (int i = 0; i < CardSize; ++i) card[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
  return card;
}

void SaveCard(const std::string &path, const Card &card) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(card.data()), card.size());
}

Card LoadCard(const std::string &path) {
  Card card{};
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char *>(card.data()), card.size());
  return card;
}

std::vector<uint8_t> BlockOf(const Card &card, uint16_t address) {
  return std::vector<uint8_t>(card.begin() + address - 1, card.begin() + address - 1 + 30);
}

using testcommon::SimServer;

TEST(SimServerCommandLine, HelpAndBadArguments) {
  TempDir dir;
  {
    std::ofstream(dir / "notacard.img") << "too short";
  }
  {
    std::ofstream(dir / "kasa.txt") << "no such statement\n";
  }
  // Every failure is one line on standard error naming what was wrong.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string words;  // on standard output for status 0, else on standard error
  } cases[] = {
      {{"--help"}, 0, "Usage: morvidt-sim"},
      {{"--version"}, 0, "morvidt-sim "},
      {{"--bogus"}, 64, "'--bogus'"},
      {{"--listen"}, 64, "--listen"},
      {{"--listen", "1.2.3"}, 64, "'1.2.3'"},
      {{"--listen", "[::1"}, 64, "'[::1'"},
      {{"--listen", "::1:80"}, 64, "'::1:80'"},
      {{"--listen=127.0.0.1:70000"}, 64, "70000"},
      {{"--device", "Reader!"}, 64, "'Reader!'"},
      {{"--card", ""}, 64, "--card"},
      {{"--idle-limit", "soon"}, 64, "'soon'"},
      {{"--device", "no-such-device", "--listen", "127.0.0.1:0"}, 1, "no simulated device 'no-such-device'"},
      {{"--card", dir / "notacard.img", "--listen", "127.0.0.1:0"}, 1, "notacard.img"},
      {{"--device", "register:" + (dir / "missing.txt"), "--listen", "127.0.0.1:0"}, 1,
       "missing.txt: No such file or directory"},
      {{"--device", "register:" + (dir / "kasa.txt"), "--listen", "127.0.0.1:0"}, 1, "line 1"},
      {{"--device", "mux:" + (dir / "missing.txt"), "--listen", "127.0.0.1:0"}, 1,
       "missing.txt: No such file or directory"},
      {{"--listen", "192.0.2.1:0"}, 1, "192.0.2.1"},  // an address this machine does not have
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv{testcommon::BuiltFile("morvidt-sim")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child out, both;
    ASSERT_TRUE(out.Start(argv));
    ASSERT_TRUE(both.Start(argv, true));
    std::string stdoutText = out.ReadAll(), all = both.ReadAll();
    EXPECT_EQ(out.Wait(), c.status) << argv.back();
    both.Wait();
    if (c.status == 0) {
      EXPECT_EQ(stdoutText.rfind(c.words, 0), 0u) << stdoutText;
      continue;
    }
    EXPECT_EQ(stdoutText, "") << "errors go to standard error";
    EXPECT_EQ(all.rfind("morvidt-sim: ", 0), 0u) << all;
    EXPECT_NE(all.find(c.words), std::string::npos) << all;
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << all;
    EXPECT_EQ(all.find("no such device"), std::string::npos) << all;
  }
  // A card image that was not there is created.
  SimServer server({"--card", dir / "new.img"});
  EXPECT_EQ(server.url.rfind("rfc2217://127.0.0.1:", 0), 0u) << server.url;
  EXPECT_EQ(std::filesystem::file_size(dir / "new.img"), 960u);
}

class NetworkReader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(server.url.empty()); }
  void TearDown() override { OdinicjowanoPortSzeregowyDlaDKW(); }

  TempDir dir;
  std::string image = dir / "card.img";
  // The card is in its image before the server loads it.
  bool saved = (SaveCard(image, PatternCard()), true);
  SimServer server{{"--card", image}};
  ScopedEnv env{"MORVIDT_COM" + std::to_string(Port), server.url};
};

// The reader link's whole card, as the editor reads and writes it, over the network.
TEST_F(NetworkReader, WholeCardReadWrittenAndReadBack) {
  ASSERT_TRUE(ZainicjowanoPortSzeregowyDlaDKW(Port));
  uint8_t status = 0;
  ASSERT_EQ(OdczytanieBajtuStatusuDKW(&status), 0);
  EXPECT_EQ(status, 0x0F);

  Card card = PatternCard();
  for (uint16_t address : EditorBlocks()) {
    std::vector<uint8_t> block(30);
    ASSERT_EQ(OdczytanieBajtowZDKWirga(address, block.data()), 0) << address;
    EXPECT_EQ(block, BlockOf(card, address)) << address;
  }

  // The network number's block with a new number and bytes that need escaping or
  // look like the reader's answers.
  std::vector<uint8_t> written = BlockOf(card, 931);
  written[0] = 0xFF;
  written[1] = 0x06;
  written[2] = 0x15;
  written[3] = 0x0D;
  written[4] = 0x00;
  written[29] = 7;
  ASSERT_EQ(ZapisanieBajtowDoDKW(931, written.data()), 0);
  std::vector<uint8_t> back(30);
  ASSERT_EQ(OdczytanieBajtowZDKWirga(931, back.data()), 0);
  EXPECT_EQ(back, written);
  // The acknowledging read variant is the reader's to choose; this one answers each
  // request with the byte alone, which the other variant must take for a bad reply.
  EXPECT_EQ(OdczytanieBajtowZDKW(931, back.data()), 8);
  ASSERT_TRUE(OdinicjowanoPortSzeregowyDlaDKW());

  // The device behind the server kept it.
  std::copy(written.begin(), written.end(), card.begin() + 930);
  EXPECT_EQ(LoadCard(image), card);
}

// The server hands each byte to the device with the parity the client had set for it:
// a command with even parity is a line error to the reader, which does not answer.
TEST_F(NetworkReader, TheDeviceSeesEachByteWithItsParity) {
  win::HANDLE h = win::CreateFileA(server.url.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                   win::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE) << win::GetLastError();
  win::DCB dcb{};
  ASSERT_TRUE(win::GetCommState(h, &dcb));
  dcb.BaudRate = 19200;
  dcb.ByteSize = 8;
  dcb.StopBits = win::ONESTOPBIT;
  win::COMMTIMEOUTS t{0, 0, 300, 0, 1000};
  ASSERT_TRUE(win::SetCommTimeouts(h, &t));
  for (uint8_t parity : {win::EVENPARITY, win::ODDPARITY}) {
    dcb.Parity = parity;
    ASSERT_TRUE(win::SetCommState(h, &dcb));
    uint8_t request = 0x01, answer = 0;
    win::DWORD n = 0;
    ASSERT_TRUE(win::WriteFile(h, &request, 1, &n, nullptr));
    ASSERT_TRUE(win::ReadFile(h, &answer, 1, &n, nullptr));
    if (parity == win::EVENPARITY) {
      EXPECT_EQ(n, 0u) << "answered a command sent with even parity";
    } else {
      ASSERT_EQ(n, 1u);
      EXPECT_EQ(answer, 0x0F);
    }
  }
  win::CloseHandle(h);
}

// A second client is refused at once, told who holds the port; one that comes
// straight after the first hung up is served. A server that dies fails the transfers
// of the port open on it, like a device pulled out.
TEST_F(NetworkReader, OneClientAtATimeAndALostServer) {
  {
    // Another program's connection, which the server serves first.
    std::string holder;
    int other = ConnectTo(server.url, holder);
    ASSERT_GE(other, 0);
    // Refused, not left to wait out its time-out.
    win::HANDLE h = win::CreateFileA(server.url.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                     win::OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    portmap::Opening o = portmap::LastOpening();
    EXPECT_EQ(o.problem, portmap::Problem::Busy);
    EXPECT_NE(o.reason.find("port in use"), std::string::npos) << o.reason;
    EXPECT_NE(o.reason.find("\"Port in use by " + holder + "\""), std::string::npos) << o.reason;

    close(other);
    rfc2217::Client next;
    EXPECT_EQ(next.Open(server.url), 0u);
  }

  ASSERT_TRUE(ZainicjowanoPortSzeregowyDlaDKW(Port));
  uint8_t status = 0;
  ASSERT_EQ(OdczytanieBajtuStatusuDKW(&status), 0);
  server.child.Kill();
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(OdczytanieBajtuStatusuDKW(&status), 0);
  // Guards only against a hang: the link's own time-outs are a second each.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_TRUE(CzytnikOdlaczony()) << "the lost server is told as a device gone, not as a time-out";

  win::HANDLE h = win::CreateFileA(server.url.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                   win::OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

// pyserial's RFC 2217 client fails to open a port another client holds, and its raw
// socket client reads the server's line of refusal.
TEST_F(NetworkReader, PyserialIsRefusedAPortInUse) {
  Child probe;
  ASSERT_TRUE(probe.Start({"/usr/bin/python3", "-c", "import serial.rfc2217"}));
  MORVIDT_REQUIRE_TOOL(probe.Wait() == 0, "python3-serial");
  std::string holder;
  int other = ConnectTo(server.url, holder);
  ASSERT_GE(other, 0);
  Child python;
  ASSERT_TRUE(python.Start(
      {"/usr/bin/python3", testcommon::SourcePath("tests/net/pyserial_refused.py"), server.url.substr(std::string("rfc2217://").size()), holder}));
  std::string out = python.ReadAll(60s);
  EXPECT_EQ(python.Wait(), 0) << out;
  EXPECT_NE(out.find("ok"), std::string::npos) << out;
  close(other);
}

// pyserial's RFC 2217 client, speaking the reader's protocol by hand.
TEST_F(NetworkReader, PyserialClient) {
  Child probe;
  ASSERT_TRUE(probe.Start({"/usr/bin/python3", "-c", "import serial.rfc2217"}));
  MORVIDT_REQUIRE_TOOL(probe.Wait() == 0, "python3-serial");
  std::string expected;
  for (uint8_t b : BlockOf(PatternCard(), 931)) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    expected += hex;
  }
  Child python;
  ASSERT_TRUE(python.Start({"/usr/bin/python3", testcommon::SourcePath("tests/net/pyserial_reader.py"), server.url, expected}));
  std::string out = python.ReadAll(30s);
  EXPECT_EQ(python.Wait(), 0) << out;
  EXPECT_NE(out.find("ok"), std::string::npos) << out;
}

}  // namespace

namespace {

// morvidt-sim serving the platform's loop-back plug: bulk data both ways, every modem
// line and line errors through the server.
class NetworkLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.url.empty());
    h = win::CreateFileA(server.url.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                         win::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE) << win::GetLastError();
  }
  void TearDown() override {
    if (h != win::INVALID_HANDLE_VALUE) win::CloseHandle(h);
  }
  void Settings(win::DWORD baud, uint8_t parity) {
    win::DCB dcb{};
    ASSERT_TRUE(win::GetCommState(h, &dcb));
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = parity;
    dcb.StopBits = win::ONESTOPBIT;
    ASSERT_TRUE(win::SetCommState(h, &dcb));
  }

  SimServer server{{"--device", "loop"}};
  win::HANDLE h = win::INVALID_HANDLE_VALUE;
};

TEST_F(NetworkLoop, BulkDataComesBackWhole) {
  Settings(1000000, win::NOPARITY);
  win::COMMTIMEOUTS t{0, 0, 5000, 0, 10000};
  ASSERT_TRUE(win::SetCommTimeouts(h, &t));
  std::vector<uint8_t> out(8 * 1024);
  std::mt19937 rng(7);
  for (uint8_t &b : out) b = static_cast<uint8_t>(rng() % 3 == 0 ? (rng() % 2 ? 0xFF : 0x0D) : rng());
  // The reader thread may start late on a busy machine: the port's queue holds the
  // echo until its first read is there.
  ASSERT_TRUE(
      win::SetupComm(h, static_cast<win::DWORD>(out.size()), static_cast<win::DWORD>(out.size())));
  std::vector<uint8_t> in(out.size());
  size_t got = 0;
  // The read goes first: the plug sends back while the rest is still being written.
  std::thread reader([&] {
    while (got < in.size()) {
      win::DWORD n = 0;
      if (!win::ReadFile(h, in.data() + got, static_cast<win::DWORD>(in.size() - got), &n, nullptr) || n == 0) break;
      got += n;
    }
  });
  win::DWORD n = 0;
  EXPECT_TRUE(win::WriteFile(h, out.data(), static_cast<win::DWORD>(out.size()), &n, nullptr));
  EXPECT_EQ(n, out.size());
  reader.join();
  // How much came back and where it first differs tell a lost tail from damaged bytes.
  EXPECT_EQ(got, out.size());
  const auto differ = std::mismatch(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(got), out.begin());
  EXPECT_EQ(differ.first - in.begin(), static_cast<std::ptrdiff_t>(got)) << "the first damaged byte";
}

TEST_F(NetworkLoop, ModemLinesAndLineErrors) {
  struct Case {
    win::DWORD function;
    win::DWORD expected;
  } cases[] = {
      {win::CLRDTR, win::MS_CTS_ON},
      {win::CLRRTS, 0},
      {win::SETDTR, win::MS_DSR_ON | win::MS_RLSD_ON | win::MS_RING_ON},
      {win::SETRTS, win::MS_CTS_ON | win::MS_DSR_ON | win::MS_RLSD_ON | win::MS_RING_ON},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(win::EscapeCommFunction(h, c.function));
    win::DWORD ms = 0;
    ASSERT_TRUE(win::GetCommModemStatus(h, &ms));
    EXPECT_EQ(ms, c.expected) << c.function;
  }

  // A byte that comes back framed with odd parity after the port went over to even:
  // the server's port finds the parity error and reports it.
  win::COMMTIMEOUTS t{0, 0, 2000, 0, 2000};
  ASSERT_TRUE(win::SetCommTimeouts(h, &t));
  Settings(300, win::ODDPARITY);
  uint8_t b = 0x41;
  win::DWORD n = 0;
  ASSERT_TRUE(win::WriteFile(h, &b, 1, &n, nullptr));
  Settings(300, win::EVENPARITY);
  uint8_t echo = 0;
  ASSERT_TRUE(win::ReadFile(h, &echo, 1, &n, nullptr));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(echo, 0x41);
  win::DWORD errors = 0;
  ASSERT_TRUE(win::ClearCommError(h, &errors, nullptr));
  EXPECT_EQ(errors, win::CE_RXPARITY);

  // A break.
  ASSERT_TRUE(win::EscapeCommFunction(h, win::SETBREAK));
  ASSERT_TRUE(win::EscapeCommFunction(h, win::CLRBREAK));
  auto until = std::chrono::steady_clock::now() + 5s;
  errors = 0;
  while (errors == 0 && std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(win::ClearCommError(h, &errors, nullptr));
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(errors, win::CE_BREAK);
}

}  // namespace

namespace {

// A client that sends nothing and is sent nothing is dropped after the idle limit,
// and the port is free for the next; one that keeps using the port is not.
TEST(SimServerIdleLimit, AQuietClientIsDroppedABusyOneIsNot) {
  SimServer server({"--device", "loop", "--idle-limit", "2"});
  ASSERT_FALSE(server.url.empty());
  {
    std::string holder;
    int quiet = ConnectTo(server.url, holder);
    ASSERT_GE(quiet, 0);
    // What the server says unasked is read, until the end; the bound only guards
    // against a hang.
    ssize_t n = 1;
    char buffer[64];
    for (pollfd p{quiet, POLLIN, 0}; n > 0 && poll(&p, 1, 60000) == 1;) n = recv(quiet, buffer, sizeof buffer, 0);
    EXPECT_EQ(n, 0) << "the quiet client is disconnected";
    close(quiet);
  }

  // Echoes through the plug for longer than the limit, each well inside it.
  win::HANDLE h = win::CreateFileA(server.url.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                   win::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE) << portmap::LastOpening().reason;
  win::COMMTIMEOUTS t{0, 0, 5000, 0, 5000};
  ASSERT_TRUE(win::SetCommTimeouts(h, &t));
  int echoes = 0;
  for (int i = 0; i < 30; ++i) {
    uint8_t b = static_cast<uint8_t>(i), back = 0xFF;
    win::DWORD n = 0;
    if (!win::WriteFile(h, &b, 1, &n, nullptr) || !win::ReadFile(h, &back, 1, &n, nullptr) || n != 1) break;
    if (back == b) ++echoes;
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(echoes, 30);
  win::CloseHandle(h);
}

}  // namespace

namespace {

// A client that floods the port with more than the line can take and leaves: the next
// client is served at once, not once the bytes of the one gone have crossed the line
// (at 9600 bit/s the server's 64 KiB take more than a minute).
TEST(SimServerClients, APortIsFreeAsSoonAsAFloodingClientLeaves) {
  // A reader, which answers none of the flood: nothing goes back to show the server
  // that the client has gone.
  SimServer server;
  ASSERT_FALSE(server.url.empty());
  std::string holder;
  int flooder = ConnectTo(server.url, holder);
  ASSERT_GE(flooder, 0);
  const std::vector<char> junk(16 * 1024, 'x');
  size_t sent = 0;
  // Until the server leaves the socket unread (its queue for the port is full).
  for (pollfd p{flooder, POLLOUT, 0}; sent < (8u << 20) && poll(&p, 1, 500) == 1;) {
    ssize_t n = send(flooder, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  EXPECT_GT(sent, 64u * 1024);
  close(flooder);
  // Within 20 s (a busy machine may slow the opening), far less than the line needs.
  rfc2217::Client next;
  EXPECT_EQ(next.Open(server.url, std::chrono::seconds(20)), 0u) << portmap::LastOpening().reason;
}

}  // namespace

namespace {

using namespace rfc2217;

// A client speaking RFC 2217 to the server by hand, so that a test says exactly what
// the server is sent and sees each of its answers.
class HandClient {
 public:
  explicit HandClient(const std::string &url) {
    std::string holder;
    fd_ = ConnectTo(url, holder);
    negotiation_.local[OPT_BINARY].accept = true;
    negotiation_.remote[OPT_BINARY].accept = true;
    Bytes out;
    negotiation_.RequestLocal(out, OPT_COMPORT);
    Send(out);
  }
  ~HandClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }
  void Send(const Bytes &b) { send(fd_, b.data(), b.size(), MSG_NOSIGNAL); }
  bool Answered(uint8_t command, uint8_t value) const {
    return std::find(answers.begin(), answers.end(), std::pair{static_cast<uint8_t>(command + SERVER_OFFSET), value}) !=
           answers.end();
  }
  // Reads until `done` holds of what came; false when the server closed first or 60 s
  // passed (a guard against a hang only).
  template <typename Done>
  bool ReadUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      pollfd p{fd_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > until || poll(&p, 1, 100) < 0) return false;
      uint8_t buffer[512];
      ssize_t n = p.revents ? recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) : -1;
      if (n == 0) return false;
      for (ssize_t i = 0; i < n; ++i) Feed(buffer[i]);
    }
    return true;
  }

  std::vector<std::pair<uint8_t, uint8_t>> answers;  // command (with the offset), first value byte
  std::string data;                                  // the device's bytes

 private:
  void Feed(uint8_t b) {
    Bytes out;
    switch (decoder_.Feed(b)) {
      case Token::Data:
        data += static_cast<char>(decoder_.byte);
        break;
      case Token::Option:
        negotiation_.Receive(out, decoder_.verb, decoder_.option);
        Send(out);
        break;
      case Token::Subneg: {
        ComPort c{};
        if (SplitComPort(decoder_, c)) answers.emplace_back(c.command, c.length > 0 ? c.value[0] : 0);
        break;
      }
      default:
        break;
    }
  }

  int fd_ = -1;
  Decoder decoder_;
  Negotiation negotiation_;
};

// Hardware flow control is the server's to carry out: with CTS off (the plug loops RTS
// back to it) the client's data waits at the server, where a purge reaches it, and goes
// out once CTS comes on.
TEST(SimServerByHand, CtsFlowControlHoldsTheClientsData) {
  SimServer server({"--device", "loop"});
  ASSERT_FALSE(server.url.empty());
  HandClient client(server.url);
  ASSERT_TRUE(client.Connected());
  Bytes held;
  AppendComPort(held, SET_CONTROL, CONTROL_FLOW_HARDWARE);
  AppendComPort(held, SET_CONTROL, CONTROL_RTS_OFF);
  AppendData(held, reinterpret_cast<const uint8_t *>("x"), 1);
  client.Send(held);
  ASSERT_TRUE(client.ReadUntil([&] { return client.Answered(SET_CONTROL, CONTROL_RTS_OFF); }));
  EXPECT_TRUE(client.Answered(SET_CONTROL, CONTROL_FLOW_HARDWARE));

  Bytes released;
  AppendComPort(released, PURGE_DATA, PURGE_TRANSMIT);
  AppendData(released, reinterpret_cast<const uint8_t *>("z"), 1);
  AppendComPort(released, SET_CONTROL, CONTROL_RTS_ON);
  client.Send(released);
  ASSERT_TRUE(client.ReadUntil([&] { return !client.data.empty(); })) << "the data never went out";
  EXPECT_EQ(client.data, "z") << "the byte held back reached the line";
  EXPECT_TRUE(client.Answered(PURGE_DATA, PURGE_TRANSMIT));
}

}  // namespace

namespace {

// What the device sends while the client has paused the data waits at the server, and
// reaches the client whole and in order once it resumes. The answer to a setting
// behind the data comes only once the plug has had every byte, when the first echoes
// are back at the server.
TEST(SimServerByHand, DataHeldWhileTheClientPausesComesOnResuming) {
  SimServer server({"--device", "loop"});
  ASSERT_FALSE(server.url.empty());
  HandClient client(server.url);
  ASSERT_TRUE(client.Connected());
  Bytes paused;
  AppendComPort(paused, FLOWCONTROL_SUSPEND, 0);
  AppendData(paused, reinterpret_cast<const uint8_t *>("abcxy"), 5);
  AppendBaudrate(paused, SET_BAUDRATE, 9600);
  client.Send(paused);
  ASSERT_TRUE(client.ReadUntil([&] { return client.Answered(SET_BAUDRATE, 0); }));
  EXPECT_EQ(client.data, "") << "sent while the client had paused";
  Bytes resumed;
  AppendComPort(resumed, FLOWCONTROL_RESUME, 0);
  client.Send(resumed);
  ASSERT_TRUE(client.ReadUntil([&] { return client.data.size() >= 5; })) << client.data;
  EXPECT_EQ(client.data, "abcxy");
}

}  // namespace
