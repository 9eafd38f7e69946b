// The reader link against the simulated reader behind the port map, with the real
// port object and I/O worker in between. What went over the line is checked on the
// simulator's side.
#include "reader/czytnik.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/thread.h"
#include "serial/comm.h"
#include "sim/readerdevice.h"
#include "tests/common/env.h"
#include "tests/common/simport.h"
#include "tests/common/tempdir.h"

namespace fs = std::filesystem;
using sim::AckByte;
using sim::EvenParity;
using sim::Fault;
using sim::FaultKind;
using sim::NakByte;
using sim::OddParity;
using sim::Step;
using sim::WireByte;

namespace {

using Block = std::vector<uint8_t>;

using testcommon::ScopedEnv;

// A simulated reader attached under a name and put behind a COM port number.
struct SimReader {
  SimReader(uint8_t port, const std::string &name)
      : device(std::make_shared<sim::ReaderDevice>()), port_(port, name, device) {}

  // Declared before port_, so it exists when port_'s initialiser takes it. Tests keep reaching the
  // simulator through this pointer to arrange faults and read back what happened.
  std::shared_ptr<sim::ReaderDevice> device;

 private:
  testcommon::SimPort port_;
};

constexpr uint8_t Port = 7;

class LinkTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the port is released while the simulated
  // reader is still attached. The link's state is global: a port left open here would make the
  // next test's initialisation fail.
  void TearDown() override { OdinicjowanoPortSzeregowyDlaDKW(); }

  // Clears the record after initialising, so the conversations compared later start with the first
  // byte of the operation under test. A failed assertion here leaves this helper only; the test
  // body runs on.
  void Open() {
    ASSERT_TRUE(ZainicjowanoPortSzeregowyDlaDKW(Port));
    ASSERT_TRUE(ReaderInitialised);
    Reader().ClearConversation();
  }
  sim::CardReader &Reader() { return sim.device->Reader(); }
  std::vector<WireByte> Conversation() { return Reader().Conversation(); }

  // Card bytes that differ within any block, so a byte taken from the wrong place shows.
  void FillCard() {
    sim::CardMemory card{};
    // The factor 7 is odd, so the low byte repeats only after 256 cells and a 30-byte block holds
    // no value twice. Index 0 gets 3, index 1 gets 10, index 37 gets 262, cut to 6.
    for (int i = 0; i < sim::CardSize; ++i) card[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_TRUE(Reader().SetCard(card));
  }
  // Card addresses count from 1 and the array from 0, hence the minus one: address 931 covers
  // indices 930 to 959, that is cells 931 to 960. The caller must pass an address whose whole
  // block lies on the card.
  Block CardBlock(int address) {
    sim::CardMemory card = Reader().Card();
    return Block(card.begin() + address - 1, card.begin() + address - 1 + DlugoscBloku);
  }

  // Built anew for each test along with the fixture, so faults, card contents and counters do not
  // carry over. It shares its name with the namespace, but a name before :: is not looked up among
  // variables, so sim::CardReader still resolves.
  SimReader sim{Port, "reader-link-test"};
};

// The conversation a block operation opens with: command, ACK, address, length, ACK.
std::vector<WireByte> Opening(uint8_t command, int address) {
  // The line carries the address raised by 60, low byte first: 931 becomes 991, or 0x03DF, sent as
  // 0xDF and then 0x03. The 0x1E that follows is the block length, 30. Parity is odd for the
  // command and its ACK, even from the address on.
  int wire = address + 60;
  return {{true, command, OddParity, false},
          {false, AckByte, OddParity, false},
          {true, static_cast<uint8_t>(wire & 0xFF), EvenParity, false},
          {true, static_cast<uint8_t>(wire >> 8), EvenParity, false},
          {true, 0x1E, EvenParity, false},
          {false, AckByte, EvenParity, false}};
}

}  // namespace

// ---- what goes over the line ----

TEST_F(LinkTest, StatusRequestOnTheLine) {
  Open();
  Reader().SetStatus(0xA7);
  uint8_t status = 0;
  EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderOk);
  EXPECT_EQ(status, 0xA7);
  // A status request is one exchange: the reply is the status itself, with no ACK ahead of it and
  // no address or length sent.
  std::vector<WireByte> expected = {{true, StatusRequest, OddParity, false},
                                    {false, 0xA7, OddParity, false}};
  EXPECT_EQ(Conversation(), expected);
}

TEST_F(LinkTest, BlockReadByteAloneOnTheLine) {
  FillCard();
  Open();
  Block buffer(DlugoscBloku);
  EXPECT_EQ(OdczytanieBajtowZDKWirga(931, buffer.data()), ReaderOk);
  EXPECT_EQ(buffer, CardBlock(931));

  std::vector<WireByte> expected = Opening(ReadBlock, 931);
  // Literal values check the address arithmetic in Opening itself, which would otherwise be
  // compared only with the link's own.
  EXPECT_EQ(expected[2].value, 0xDF);
  EXPECT_EQ(expected[3].value, 0x03);
  // Each byte is fetched by its own request, so 30 pairs follow the 6 opening entries: 66 in all.
  for (uint8_t b : buffer) {
    expected.push_back({true, NextByte, OddParity, false});
    expected.push_back({false, b, OddParity, false});
  }
  EXPECT_EQ(Conversation(), expected);
}

TEST_F(LinkTest, BlockReadWithAcknowledgedBytesOnTheLine) {
  FillCard();
  // This read expects an ACK before each data byte, so the simulator must be switched to answer
  // that way; the other read function takes the byte alone.
  Reader().SetReadVariant(sim::ReadVariant::AckThenByte);
  Open();
  Block buffer(DlugoscBloku);
  EXPECT_EQ(OdczytanieBajtowZDKW(1, buffer.data()), ReaderOk);
  EXPECT_EQ(buffer, CardBlock(1));

  std::vector<WireByte> expected = Opening(ReadBlock, 1);
  EXPECT_EQ(expected[2].value, 0x3D);
  EXPECT_EQ(expected[3].value, 0x00);
  // Three entries for each byte here, the ACK and the data byte being separate answers: 6 + 90 =
  // 96 entries.
  for (uint8_t b : buffer) {
    expected.push_back({true, NextByte, OddParity, false});
    expected.push_back({false, AckByte, OddParity, false});
    expected.push_back({false, b, OddParity, false});
  }
  EXPECT_EQ(Conversation(), expected);
}

TEST_F(LinkTest, BlockWriteOnTheLine) {
  Open();
  Block data(DlugoscBloku);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x30 + i);
  // Control values placed inside the data must travel and be stored like the other bytes, not be
  // taken for protocol answers.
  data[4] = ACK;
  data[5] = NAK;
  EXPECT_EQ(ZapisanieBajtowDoDKW(931, data.data()), ReaderOk);
  EXPECT_EQ(CardBlock(931), data);

  std::vector<WireByte> expected = Opening(WriteBlock, 931);
  // Data bytes follow each other without a request or answer in between; the single ACK comes
  // after the thirtieth, giving 6 + 30 + 1 = 37 entries.
  for (uint8_t b : data) expected.push_back({true, b, EvenParity, false});
  expected.push_back({false, AckByte, EvenParity, false});
  EXPECT_EQ(Conversation(), expected);
}

// ---- status codes ----

namespace {

enum class Op { Status, ReadAcked, Read, Write };

struct CodeCase {
  const char *name;
  Op op;
  uint16_t address;
  // Called once the port is open, so it may also disturb the link's own state. It may be empty
  // when the address alone provokes the code.
  std::function<void(LinkTest &, sim::CardReader &)> arrange;
  uint8_t code;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would dump the object's raw bytes.
void PrintTo(const CodeCase &c, std::ostream *os) { *os << c.name; }

// Gives the four operations one signature for the tables. Status ignores the address and buffer,
// and its status byte is dropped; only the result code comes back.
uint8_t RunOp(Op op, uint16_t address, Block &buffer) {
  uint8_t status = 0;
  switch (op) {
    case Op::Status: return OdczytanieBajtuStatusuDKW(&status);
    case Op::ReadAcked: return OdczytanieBajtowZDKW(address, buffer.data());
    case Op::Read: return OdczytanieBajtowZDKWirga(address, buffer.data());
    case Op::Write: return ZapisanieBajtowDoDKW(address, buffer.data());
  }
  return 0xFF;
}

// The fault is captured by value because the closure is stored in the table and runs long after
// this call's argument is gone.
auto Inject(Fault f) {
  return [f](LinkTest &, sim::CardReader &r) { r.Inject(f); };
}

class StatusCodeTest : public LinkTest, public ::testing::WithParamInterface<CodeCase> {};

// In a fault, the third field is the byte sent by WrongByte and the fourth the zero-based byte
// request it strikes. Status 0x0E has bit 0 clear, the mark of a missing card, so the write
// command draws a NAK. Address 932 is one past the last start, since the block at 931 ends at cell
// 960.
const CodeCase codeCases[] = {
    {"NotInitialised", Op::Status, 0,
     [](LinkTest &, sim::CardReader &) { EXPECT_FALSE(ZainicjowanoPortSzeregowyDlaDKW(0)); },
     ReaderNotInitialised},
    {"NoLoopBack", Op::Read, 100,
     [](LinkTest &, sim::CardReader &r) { r.SetLoopback(false); }, ReaderAbsent},
    {"BusyReaderTakesNoAddress", Op::Read, 100, Inject({Step::Command, FaultKind::HoldCts}),
     SendTimeout},
    {"SilentReader", Op::Status, 0, Inject({Step::Status, FaultKind::Silence}), ReceiveTimeout},
    {"DamagedReply", Op::Read, 100, Inject({Step::Address, FaultKind::LineError}),
     ReceiveTimeout},
    {"NakOnCommand", Op::Read, 100, Inject({Step::Command, FaultKind::Nak}), NakOnCommand},
    {"NoCard", Op::Write, 100, [](LinkTest &, sim::CardReader &r) { r.SetStatus(0x0E); },
     NakOnCommand},
    {"NakOnByteRequest", Op::ReadAcked, 100, Inject({Step::ByteRequest, FaultKind::Nak, 0, 12}),
     NakOnCommand},
    {"NakOnAddress", Op::Write, 100, Inject({Step::Address, FaultKind::Nak}), NakOnAddress},
    {"NakOnData", Op::Write, 100, Inject({Step::Data, FaultKind::Nak}), NakOnData},
    {"BadCommandReply", Op::Read, 100, Inject({Step::Command, FaultKind::WrongByte, 0x07}),
     BadReply},
    {"BadAddressReply", Op::Write, 100, Inject({Step::Address, FaultKind::WrongByte, 0x00}),
     BadReply},
    {"BadDataReply", Op::Write, 100, Inject({Step::Data, FaultKind::WrongByte, 0x86}), BadReply},
    {"BadByteRequestReply", Op::ReadAcked, 100,
     Inject({Step::ByteRequest, FaultKind::WrongByte, 0x16, 0}), BadReply},
    {"AddressAboveCard", Op::Read, 932, nullptr, AddressOutOfRange},
};

}  // namespace

TEST_P(StatusCodeTest, Provoked) {
  const CodeCase &c = GetParam();
  // The simulator has to answer in the form the chosen read expects; a mismatch would produce a
  // failure other than the one arranged.
  Reader().SetReadVariant(c.op == Op::ReadAcked ? sim::ReadVariant::AckThenByte
                                                : sim::ReadVariant::ByteAlone);
  Open();
  // The AddressAboveCard row passes nullptr, which makes an empty std::function, and calling that
  // would throw.
  if (c.arrange) c.arrange(*this, Reader());
  Block buffer(DlugoscBloku, 0x55);
  EXPECT_EQ(RunOp(c.op, c.address, buffer), c.code);

  // The operation stopped at its failure: the reader's last answer, if any, ends the
  // conversation, and the card is as it was.
  std::vector<WireByte> talk = Conversation();
  // Relies on the numeric order of the codes: those caused by a reader's answer must lie between
  // NakOnCommand and BadReply. Timeouts and refusals made before anything is sent fall outside, as
  // their conversation may be empty or end with a host byte.
  if (c.code >= NakOnCommand && c.code <= BadReply) {
    ASSERT_FALSE(talk.empty());
    EXPECT_FALSE(talk.back().fromHost);
  }
  if (c.op == Op::Write) {
    // The card was not filled, so it holds zeros while the write buffer holds 0x55; a single
    // stored byte would show, even where the NAK came after the data.
    EXPECT_EQ(CardBlock(c.address), Block(30, 0));
  }

  // Nothing was retried, and the port stays open for the next try, also for a caller
  // that runs no message loop: a failure leaves no line error behind.
  ASSERT_NE(CommPort, nullptr);
  EXPECT_TRUE(CommPort->IsOpen());
  // Undo what the case arranged, so that a failure of the status call below can come only from
  // something the failed operation left behind.
  Reader().ClearFaults();
  Reader().SetLoopback(true);
  Reader().SetStatus(sim::DefaultStatus);
  // The NotInitialised case cleared the flag, and only another successful initialisation would set
  // it, so a status call there would be refused again.
  if (c.code != ReaderNotInitialised) {
    uint8_t status = 0;
    EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderOk);
  }
}

// Names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Link, StatusCodeTest, ::testing::ValuesIn(codeCases),
                         [](const auto &param) { return std::string(param.param.name); });

// ---- initialising and releasing ----

TEST(LinkLifecycle, AddressOutOfRangeComesFirst) {
  // Releasing leaves the flag as it was, so a case run before this one may have left it
  // set: a refused initialisation (port 0 touches no port) clears it, as at start-up.
  ASSERT_FALSE(ZainicjowanoPortSzeregowyDlaDKW(0));
  ASSERT_FALSE(ReaderInitialised);
  Block buffer(DlugoscBloku);
  // Just below and just above the valid range 1 to 931, and the largest 16-bit value. Getting
  // AddressOutOfRange although nothing is initialised proves that the address is checked before
  // the flag.
  for (uint16_t address : {0, 932, 0xFFFF}) {
    EXPECT_EQ(OdczytanieBajtowZDKW(address, buffer.data()), AddressOutOfRange) << address;
    EXPECT_EQ(OdczytanieBajtowZDKWirga(address, buffer.data()), AddressOutOfRange) << address;
    EXPECT_EQ(ZapisanieBajtowDoDKW(address, buffer.data()), AddressOutOfRange) << address;
  }
  uint8_t status = 0;
  EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderNotInitialised);
  EXPECT_EQ(OdczytanieBajtowZDKWirga(1, buffer.data()), ReaderNotInitialised);
  EXPECT_EQ(ZapisanieBajtowDoDKW(931, buffer.data()), ReaderNotInitialised);
}

// Releasing with nothing open counts as success, which lets TearDown run after tests that already
// released the port.
TEST(LinkLifecycle, ReleaseBeforeAnyInitialisation) {
  EXPECT_TRUE(OdinicjowanoPortSzeregowyDlaDKW());
}

TEST_F(LinkTest, PortNumbersOutsideOneTo99TouchNoPort) {
  // A device really is attached at 100, so its count of zero openings shows that the number was
  // refused, not that the port was missing.
  SimReader port100(100, "reader-link-test-100");
  for (uint8_t port : {0, 100}) {
    // A successful start in each round sets the flag, so the refusal is seen to clear it. The
    // release then closes the port that the refusal left open, or the next Open would fail.
    Open();
    EXPECT_FALSE(ZainicjowanoPortSzeregowyDlaDKW(port));
    EXPECT_FALSE(ReaderInitialised);
    EXPECT_TRUE(OdinicjowanoPortSzeregowyDlaDKW());
  }
  EXPECT_EQ(port100.device->Openings(), 0);
  EXPECT_EQ(sim.device->Openings(), 4);  // a probe and an opening each time
}

TEST_F(LinkTest, InitialisingAnOpenPortFailsAndKeepsItOpen) {
  SimReader other(8, "reader-link-test-8");
  Open();
  // The failed second attempt clears the flag but leaves the port open, so operations report
  // ReaderNotInitialised until the port is released and initialised again.
  EXPECT_FALSE(ZainicjowanoPortSzeregowyDlaDKW(Port));
  EXPECT_FALSE(ReaderInitialised);
  ASSERT_NE(CommPort, nullptr);
  EXPECT_TRUE(CommPort->IsOpen());
  uint8_t status = 0;
  EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderNotInitialised);

  // Another port while this one is open: the port layer refuses it.
  EXPECT_FALSE(ZainicjowanoPortSzeregowyDlaDKW(8));
  EXPECT_TRUE(CommPort->IsOpen());
  EXPECT_EQ(other.device->Openings(), 1);  // the probe only

  // Released and initialised again, it works.
  EXPECT_TRUE(OdinicjowanoPortSzeregowyDlaDKW());
  Open();
  EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderOk);
}

TEST_F(LinkTest, OperationsAfterReleaseFindNoReader) {
  Open();
  EXPECT_TRUE(OdinicjowanoPortSzeregowyDlaDKW());
  // Release closes the port without clearing the flag. Operations therefore pass the
  // initialisation check and fail at the closed port, with ReaderAbsent rather than
  // ReaderNotInitialised.
  EXPECT_TRUE(ReaderInitialised);
  Block buffer(DlugoscBloku);
  uint8_t status = 0;
  EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderAbsent);
  EXPECT_EQ(OdczytanieBajtowZDKW(1, buffer.data()), ReaderAbsent);
  EXPECT_EQ(OdczytanieBajtowZDKWirga(1, buffer.data()), ReaderAbsent);
  EXPECT_EQ(ZapisanieBajtowDoDKW(1, buffer.data()), ReaderAbsent);
  EXPECT_TRUE(Conversation().empty());
  EXPECT_TRUE(OdinicjowanoPortSzeregowyDlaDKW());
}

// ---- data ----

TEST_F(LinkTest, ByteAloneReadKeepsAckAndNakAsData) {
  Open();
  Block data(DlugoscBloku, 0x31);
  // ACK and NAK stand first, second and last, where a read that mistook data for answers would
  // drop a byte or stop. The reader's default variant, the byte alone, is used.
  data[0] = ACK;
  data[1] = NAK;
  data[29] = NAK;
  ASSERT_EQ(ZapisanieBajtowDoDKW(500, data.data()), ReaderOk);
  Block buffer(DlugoscBloku);
  EXPECT_EQ(OdczytanieBajtowZDKWirga(500, buffer.data()), ReaderOk);
  EXPECT_EQ(buffer, data);
}

TEST_F(LinkTest, FailedReadLeavesLaterPositionsUntouched) {
  FillCard();
  Open();
  struct Case {
    Op op;
    sim::ReadVariant variant;
    Fault fault;
    uint8_t code;
  } cases[] = {
      {Op::ReadAcked, sim::ReadVariant::AckThenByte, {Step::ByteRequest, FaultKind::Nak, 0, 10},
       NakOnCommand},
      {Op::Read, sim::ReadVariant::ByteAlone, {Step::ByteRequest, FaultKind::LineError, 0, 10},
       ReceiveTimeout},
  };
  for (const Case &c : cases) {
    Reader().ClearFaults();
    Reader().SetReadVariant(c.variant);
    Reader().Inject(c.fault);
    // 0xEE occurs nowhere in the card block at 200, so an overwritten position shows. The fault
    // strikes request 10, counted from 0: bytes 0 to 9 arrive and the other 20 keep the filler.
    Block buffer(DlugoscBloku, 0xEE);
    EXPECT_EQ(RunOp(c.op, 200, buffer), c.code);
    Block card = CardBlock(200);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, card.begin()));
    EXPECT_EQ(Block(buffer.begin() + 10, buffer.end()), Block(20, 0xEE));
  }
}

// A line error reported just behind the byte it tells of (as a network serial server
// reports one) fails that byte's transfer or the next one: the call it came in fails,
// or that call is whole and the next one fails. The failing call clears it, so the
// call after it succeeds, with no message loop run in between.
TEST_F(LinkTest, ALineErrorBehindItsByteFailsThatTransferOrTheNext) {
  FillCard();
  Reader().SetReadVariant(sim::ReadVariant::ByteAlone);
  Open();
  const struct {
    const char *name;
    Op op;
    Fault fault;
  } cases[] = {
      {"byte 10", Op::Read, {Step::ByteRequest, FaultKind::LateLineError, 0, 10, 1}},
      {"last byte", Op::Read, {Step::ByteRequest, FaultKind::LateLineError, 0, 29, 1}},
      {"status", Op::Status, {Step::Status, FaultKind::LateLineError, 0, -1, 1}},
  };
  // Either timeout is accepted, because the error may be noticed while sending or while receiving.
  auto failed = [](uint8_t code) { return code == SendTimeout || code == ReceiveTimeout; };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Reader().ClearFaults();
    Reader().Inject(c.fault);
    Block buffer(DlugoscBloku, 0);
    uint8_t status = 0;
    uint8_t code = RunOp(c.op, 200, buffer);
    // The error came too late for this call, so its data must be complete and the next call has to
    // fail in its place. After the last byte no further transfer in the same read would pick it
    // up.
    if (code == ReaderOk) {
      if (c.op == Op::Read) {
        EXPECT_EQ(buffer, CardBlock(200));
      }
      code = OdczytanieBajtuStatusuDKW(&status);
    }
    EXPECT_PRED1(failed, code);
    EXPECT_NE(LastErrorText().find("CE_RXPARITY"), std::string::npos) << LastErrorText();
    EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderOk);
  }
}

TEST_F(LinkTest, CardThatStoresAByteWronglyReadsBackWrong) {
  Open();
  // Cell 960 is the last of the block at 931, index 29. The 7 stored there comes back as 0x17,
  // with bit 0x10 wrong. The write still reports ReaderOk, so only reading back reveals the
  // damage.
  Reader().SetFaultyCell(960, 0x10);
  Block data(DlugoscBloku, 0x30);
  data[29] = 7;
  EXPECT_EQ(ZapisanieBajtowDoDKW(931, data.data()), ReaderOk);
  Block buffer(DlugoscBloku);
  EXPECT_EQ(OdczytanieBajtowZDKWirga(931, buffer.data()), ReaderOk);
  EXPECT_EQ(buffer[29], 0x17);
}

TEST_F(LinkTest, CardPulledBetweenOperations) {
  Open();
  // The status request counts as an operation too: it and the first read use up the two, and the
  // second read meets an empty reader. Status is still answered then, with bit 0 clear.
  Reader().RemoveCardAfter(2);
  Block buffer(DlugoscBloku);
  uint8_t status = 0;
  EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderOk);
  EXPECT_EQ(OdczytanieBajtowZDKWirga(931, buffer.data()), ReaderOk);
  EXPECT_EQ(OdczytanieBajtowZDKWirga(930, buffer.data()), NakOnCommand);
  EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderOk);
  EXPECT_EQ(status & 1, 0);
}

TEST(LinkImage, CardImageSurvivesASecondSimulator) {
  testcommon::TempDir tmp("czytnik_test");
  ASSERT_FALSE(tmp.Path().empty());
  fs::path dir = tmp.Path();
  std::string image = (dir / "karta.img").string();
  Block data(DlugoscBloku);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x80 + i);
  {
    // The reader the port map makes for "sim:reader:<path>".
    ScopedEnv env("MORVIDT_COM9", "sim:reader:" + image);
    ASSERT_TRUE(ZainicjowanoPortSzeregowyDlaDKW(9));
    EXPECT_EQ(ZapisanieBajtowDoDKW(931, data.data()), ReaderOk);
    EXPECT_TRUE(OdinicjowanoPortSzeregowyDlaDKW());
  }
  {
    // The first reader's scope has ended, freeing port 9 for this one. The image file is the only
    // thing the two share, so matching data must have come through it.
    SimReader second(9, "reader-image-test");
    ASSERT_TRUE(second.device->Reader().UseImage(image));
    ASSERT_TRUE(ZainicjowanoPortSzeregowyDlaDKW(9));
    Block buffer(DlugoscBloku);
    EXPECT_EQ(OdczytanieBajtowZDKWirga(931, buffer.data()), ReaderOk);
    EXPECT_EQ(buffer, data);
    EXPECT_TRUE(OdinicjowanoPortSzeregowyDlaDKW());
  }
  fs::remove_all(dir);
}

TEST(LinkImage, DamagedImageMeansNoPort) {
  testcommon::TempDir tmp("czytnik_test");
  ASSERT_FALSE(tmp.Path().empty());
  fs::path dir = tmp.Path();
  std::string image = (dir / "karta.img").string();
  {
    std::FILE *f = std::fopen(image.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a card", f);
    std::fclose(f);
  }
  ScopedEnv env("MORVIDT_COM9", "sim:reader:" + image);
  EXPECT_FALSE(ZainicjowanoPortSzeregowyDlaDKW(9));
  // The ten characters of the text are still there: a refused image is not replaced by a fresh
  // card.
  EXPECT_EQ(fs::file_size(image), 10u);
  fs::remove_all(dir);
}

// ---- presence test ----

TEST_F(LinkTest, ReaderWhoseLinesReportLateIsFound) {
  sim.device->SetLineLag(std::chrono::milliseconds(8));
  Open();
  uint8_t status = 0;
  EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderOk);
  EXPECT_EQ(status, sim::DefaultStatus);
}

TEST_F(LinkTest, LinesTooLateCountAsNoReader) {
  // Initialisation still succeeds with lines this slow, since Open asserts it; the missing reader
  // is reported by the operation, which makes the presence test itself.
  sim.device->SetLineLag(std::chrono::milliseconds(400));
  Open();
  uint8_t status = 0;
  EXPECT_EQ(OdczytanieBajtuStatusuDKW(&status), ReaderAbsent);
}
