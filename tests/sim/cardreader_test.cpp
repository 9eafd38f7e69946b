// The reader's protocol, card and faults, driven byte by byte without a port.
#include "sim/cardreader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "tests/common/tempdir.h"

namespace fs = std::filesystem;
using namespace sim;

namespace {

using Bytes = std::vector<uint8_t>;

// Plays the host's side of the line: commands go out with odd parity, addresses, lengths and data
// with even, and the block helpers are built from those two. GoogleTest makes a new fixture object
// for each test, so faults, card contents and recorded bytes never carry over from one test to the
// next.
class ReaderFixture : public ::testing::Test {
 protected:
  // One byte as the host sends it; returns what the reader answers.
  Bytes Send(uint8_t b, uint8_t parity, uint32_t speed = ReaderSpeed, uint8_t bits = 8) {
    Bytes values;
    // Keeps the values alone and drops each reply's lineError mark, so a damaged reply looks like
    // a good one here. Tests that care about the mark call HostByte themselves or look at the
    // conversation.
    for (const Reply &r : reader.HostByte(b, {speed, parity, bits, 0})) values.push_back(r.value);
    return values;
  }
  Bytes Command(uint8_t b) { return Send(b, OddParity); }
  Bytes Data(uint8_t b) { return Send(b, EvenParity); }
  Bytes Header(int cardAddress, uint8_t length = BlockSize) {
    // The wire carries the card address plus an offset, low byte first: card address 931 goes out
    // as 991, which is 0x03DF, so 0xDF and then 0x03.
    int wire = cardAddress + WireAddressOffset;
    Data(static_cast<uint8_t>(wire & 0xFF));
    Data(static_cast<uint8_t>(wire >> 8));
    // The answers to the two address bytes are discarded; the result is what the reader says once
    // it has the length and can judge the whole header.
    return Data(length);
  }
  // A whole block read; the answers to the 30 requests, concatenated.
  Bytes ReadBlock(int cardAddress) {
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void. After a refused header the loop therefore still runs and the result holds the
    // refusals.
    EXPECT_EQ(Command(ReadBlockByte), Bytes{AckByte});
    EXPECT_EQ(Header(cardAddress), Bytes{AckByte});
    Bytes all;
    for (int i = 0; i < BlockSize; ++i) {
      Bytes r = Command(NextByteByte);
      // The size of the result depends on the read variant: 30 bytes when the reader sends the
      // byte alone, 60 when it sends an acknowledgement before each byte.
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  }
  Bytes WriteBlock(int cardAddress, const Bytes &data) {
    EXPECT_EQ(Command(WriteBlockByte), Bytes{AckByte});
    EXPECT_EQ(Header(cardAddress), Bytes{AckByte});
    Bytes last;
    // Each answer overwrites the one before, so the caller gets the reader's verdict on the block
    // after its last byte.
    for (uint8_t b : data) last = Data(b);
    return last;
  }
  static Bytes Pattern(uint8_t first) {
    Bytes b(BlockSize);
    // Thirty consecutive values, so a cell stored at the wrong place shows up as a wrong number.
    // The cast wraps values past 0xFF.
    for (int i = 0; i < BlockSize; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
    return b;
  }

  CardReader reader;
};

// The image files of a test, in a directory of their own.
struct TempDir {
  // Must stay above path: members are initialised in the order of their declaration, and path is
  // read from dir.
  testcommon::TempDir dir{"cardreader_test"};
  fs::path path = dir.Path();
};

}  // namespace

TEST_F(ReaderFixture, StatusRequestAnswersTheStatusByte) {
  EXPECT_EQ(Command(StatusRequestByte), Bytes{DefaultStatus});
  reader.SetStatus(0xF7);
  EXPECT_EQ(Command(StatusRequestByte), Bytes{0xF7});
}

TEST_F(ReaderFixture, WrittenBlockReadsBackInBothVariants) {
  EXPECT_EQ(WriteBlock(HighestBlockStart, Pattern(0x40)), Bytes{AckByte});
  // Cell counts from 1, so CardSize is the last cell. The highest block ends exactly there, with
  // the pattern's thirtieth value, 0x40 + 29 = 0x5D.
  EXPECT_EQ(reader.Cell(CardSize), 0x40 + 29);
  EXPECT_EQ(ReadBlock(HighestBlockStart), Pattern(0x40));

  reader.SetReadVariant(ReadVariant::AckThenByte);
  Bytes acked = ReadBlock(HighestBlockStart);
  ASSERT_EQ(acked.size(), 2u * BlockSize);
  // Request i yields two bytes: the acknowledgement at position 2i and the cell at 2i + 1, so cell
  // 3 of the block is at position 7.
  for (int i = 0; i < BlockSize; ++i) {
    EXPECT_EQ(acked[2 * static_cast<size_t>(i)], AckByte);
    EXPECT_EQ(acked[2 * static_cast<size_t>(i) + 1], 0x40 + i);
  }
}

TEST_F(ReaderFixture, LowestBlockAndCardEdges) {
  // The block at address 1 fills cells 1 to 30. Since the pattern also starts at 1, each cell
  // holds its own address, and cell 31 shows that nothing was written beyond the block.
  EXPECT_EQ(WriteBlock(1, Pattern(1)), Bytes{AckByte});
  EXPECT_EQ(reader.Cell(1), 1);
  EXPECT_EQ(reader.Cell(30), 30);
  EXPECT_EQ(reader.Cell(31), 0);
}

TEST_F(ReaderFixture, AddressOutsideTheCardOrWrongLengthIsRefused) {
  // The addresses are one below the first cell, one past the last block that fits, and -60, which
  // the offset turns into 0 on the wire. The last two cases have a good address and a length one
  // off from 30.
  struct Case {
    int address;
    uint8_t length;
  } cases[] = {{0, BlockSize}, {HighestBlockStart + 1, BlockSize}, {-60, BlockSize},
               {1, 29}, {1, 31}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(Command(ReadBlockByte), Bytes{AckByte});
    EXPECT_EQ(Header(c.address, c.length), Bytes{NakByte});
    // The exchange is over: a request for a byte is no longer part of a block.
    EXPECT_EQ(Command(NextByteByte), Bytes{NakByte});
  }
}

TEST_F(ReaderFixture, ConversationRecordsDirectionAndParity) {
  Command(ReadBlockByte);
  Header(931);
  Command(NextByteByte);
  // An answer carries the parity of the host byte it replies to: the acknowledgement of the
  // command is odd, that of the header is even, and the card byte is odd because the request for
  // it was. The address bytes get no answer, and the cell of a new card reads 0.
  std::vector<WireByte> expected = {
      {true, ReadBlockByte, OddParity, false}, {false, AckByte, OddParity, false},
      {true, 0xDF, EvenParity, false},          {true, 0x03, EvenParity, false},
      {true, 0x1E, EvenParity, false},          {false, AckByte, EvenParity, false},
      {true, NextByteByte, OddParity, false},   {false, 0x00, OddParity, false},
  };
  EXPECT_EQ(reader.Conversation(), expected);
  reader.ClearConversation();
  EXPECT_TRUE(reader.Conversation().empty());
}

TEST_F(ReaderFixture, WrongParityIsALineErrorAndDropsTheExchange) {
  // A command byte with even parity: no answer.
  EXPECT_TRUE(Data(StatusRequestByte).empty());
  // The character is not lost without trace: it is recorded, marked as a line error.
  EXPECT_TRUE(reader.Conversation().back().lineError);

  // An address byte with odd parity: no answer, and the block read is gone.
  Command(ReadBlockByte);
  EXPECT_TRUE(Command(0xDF).empty());
  EXPECT_TRUE(reader.Conversation().back().lineError);
  EXPECT_TRUE(Data(0x03).empty());  // a data byte where a command is due now

  // The next command starts afresh.
  EXPECT_EQ(Command(StatusRequestByte), Bytes{DefaultStatus});
}

TEST_F(ReaderFixture, CharactersTheReaderCannotFrameGetNoAnswer) {
  // Each of these spoils one setting of a status request that would otherwise be answered: the
  // speed, the number of data bits, then the parity.
  EXPECT_TRUE(Send(StatusRequestByte, OddParity, 9600).empty());
  EXPECT_TRUE(Send(StatusRequestByte, OddParity, ReaderSpeed, 7).empty());
  EXPECT_TRUE(Send(StatusRequestByte, NoParity).empty());
  // The reader sees only the parity bit: for 0x01 odd parity is a 0 bit, which space
  // parity sends too, while mark parity's 1 bit is even parity's.
  EXPECT_TRUE(Send(StatusRequestByte, MarkParity).empty());
  EXPECT_EQ(Send(StatusRequestByte, SpaceParity), Bytes{DefaultStatus});
}

TEST_F(ReaderFixture, PauseOrResetDropsTheExchange) {
  // The pause below is longer than this limit, so the half-sent header is forgotten. Were it not,
  // the status request would arrive with odd parity where an address byte is due, and would get no
  // answer.
  reader.SetByteTimeout(std::chrono::milliseconds(20));
  Command(WriteBlockByte);
  Data(0x41);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Command(StatusRequestByte), Bytes{DefaultStatus});

  Command(WriteBlockByte);
  // Here no time passes; Reset alone must end the exchange.
  reader.Reset();
  EXPECT_EQ(Command(StatusRequestByte), Bytes{DefaultStatus});
}

TEST_F(ReaderFixture, NewCommandDuringABlockReadIsServed) {
  Command(ReadBlockByte);
  Header(100);
  Command(NextByteByte);
  EXPECT_EQ(Command(StatusRequestByte), Bytes{DefaultStatus});
  // The status request ended the block read instead of interrupting it, so the reader does not
  // resume at the second byte.
  EXPECT_EQ(Command(NextByteByte), Bytes{NakByte});
}

TEST_F(ReaderFixture, InjectedFaultsReplaceTheAnswer) {
  struct Case {
    const char *name;
    Fault fault;
    Bytes commandReply, addressReply;
  } cases[] = {
      {"silent command", {Step::Command, FaultKind::Silence}, {}, {}},
      {"nak command", {Step::Command, FaultKind::Nak}, {NakByte}, {}},
      {"wrong command reply", {Step::Command, FaultKind::WrongByte, 0x33}, {0x33}, {}},
      {"silent address", {Step::Address, FaultKind::Silence}, {AckByte}, {}},
      {"nak address", {Step::Address, FaultKind::Nak}, {AckByte}, {NakByte}},
      {"wrong address reply", {Step::Address, FaultKind::WrongByte, 0x00}, {AckByte}, {0x00}},
      {"damaged address reply", {Step::Address, FaultKind::LineError}, {AckByte}, {AckByte}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // One reader serves all the cases, so the previous fault has to go before the next is
    // injected.
    reader.ClearFaults();
    reader.Inject(c.fault);
    EXPECT_EQ(Command(ReadBlockByte), c.commandReply);
    // Without an acknowledged command there is no block to address, and the header's bytes would
    // arrive where a command is due.
    if (c.commandReply == Bytes{AckByte}) {
      // For the damaged reply the value is still an acknowledgement, because Send drops the mark;
      // what tells the fault here is the refused byte request that follows.
      EXPECT_EQ(Header(5), c.addressReply);
    }
    // No block read is under way after a fault.
    EXPECT_EQ(Command(NextByteByte), Bytes{NakByte});
  }
}

TEST_F(ReaderFixture, DamagedReplyIsMarked) {
  reader.Inject({Step::Status, FaultKind::LineError});
  // Calls HostByte directly, since the helpers would drop the mark under test.
  std::vector<Reply> r = reader.HostByte(StatusRequestByte, ReaderSettings(OddParity));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].lineError);
  EXPECT_TRUE(reader.Conversation().back().lineError);
}

TEST_F(ReaderFixture, FaultAtOneByteRequestOnlyAndOnlyAsOftenAsAsked) {
  reader.SetReadVariant(ReadVariant::AckThenByte);
  // The last two numbers choose the byte request, counted from 0, and how many times the fault
  // strikes. Unlike a fault at the command or address step, this one leaves the block read open:
  // requests 8 to 29 are answered normally.
  reader.Inject({Step::ByteRequest, FaultKind::Nak, 0, 7, 1});
  Command(ReadBlockByte);
  Header(10);
  for (int i = 0; i < BlockSize; ++i) {
    Bytes r = Command(NextByteByte);
    EXPECT_EQ(r, i == 7 ? Bytes{NakByte} : Bytes({AckByte, 0})) << i;
  }
  Bytes again = ReadBlock(10);
  // The fault is used up. Had it struck again, one pair would have shrunk to a single refusal and
  // the size would be 59, not 60.
  EXPECT_EQ(again.size(), 2u * BlockSize);
}

TEST_F(ReaderFixture, RefusedOrUnansweredWriteStoresNothing) {
  for (FaultKind kind : {FaultKind::Nak, FaultKind::Silence, FaultKind::WrongByte}) {
    reader.ClearFaults();
    // The value 0x42 matters for WrongByte alone. The three kinds end the write with a refusal,
    // with no answer and with 0x42, none of which equals an acknowledgement.
    reader.Inject({Step::Data, kind, 0x42});
    Bytes last = WriteBlock(50, Pattern(9));
    EXPECT_NE(last, Bytes{AckByte});
    EXPECT_EQ(reader.Cell(50), 0);
  }
  reader.ClearFaults();
  reader.Inject({Step::Data, FaultKind::LineError});
  WriteBlock(50, Pattern(9));
  EXPECT_EQ(reader.Cell(50), 9);  // stored; only the acknowledgement was lost
}

TEST_F(ReaderFixture, BusyReaderDropsCtsUntilRtsChanges) {
  reader.SetRts(true);
  EXPECT_TRUE(reader.Cts());
  // The command is still acknowledged; the fault shows on the modem line, where CTS falls although
  // RTS stays up.
  reader.Inject({Step::Command, FaultKind::HoldCts, 0, -1, 1});
  EXPECT_EQ(Command(WriteBlockByte), Bytes{AckByte});
  EXPECT_FALSE(reader.Cts());
  // RTS has to go down and up again: CTS follows RTS through the loopback, so with RTS left low
  // CTS would be low anyway and the release could not be seen.
  reader.SetRts(false);
  reader.SetRts(true);
  EXPECT_TRUE(reader.Cts());
}

TEST_F(ReaderFixture, ModemLinesLoopBack) {
  EXPECT_FALSE(reader.Cts());
  EXPECT_FALSE(reader.Ri());
  reader.SetRts(true);
  EXPECT_TRUE(reader.Cts());
  EXPECT_FALSE(reader.Ri());
  reader.SetDtr(true);
  EXPECT_TRUE(reader.Ri());
  // RTS and DTR are still raised; CTS and RI fall because the link between them is cut.
  reader.SetLoopback(false);
  EXPECT_FALSE(reader.Cts());
  EXPECT_FALSE(reader.Ri());
}

TEST_F(ReaderFixture, CardLeavesAfterChosenOperations) {
  // A whole block read counts as one operation, like a status request. Those two use up the count,
  // the read still delivers all its 30 bytes, and the next status request finds the card gone.
  reader.RemoveCardAfter(2);
  EXPECT_EQ(Command(StatusRequestByte), Bytes{DefaultStatus});
  EXPECT_EQ(ReadBlock(1).size(), static_cast<size_t>(BlockSize));
  EXPECT_EQ(Command(StatusRequestByte), Bytes{DefaultStatus & ~CardPresentBit});
  EXPECT_EQ(Command(ReadBlockByte), Bytes{NakByte});
}

TEST_F(ReaderFixture, BlockCommandsNeedAnAccessibleCardOfTheRightType) {
  // The first four values each clear one of the four low bits, and the last clears them all: one
  // missing bit is enough for a refusal. The int cast in the messages prints a number instead of a
  // character.
  for (uint8_t status : {0x0E, 0x0D, 0x0B, 0x07, 0x00}) {
    reader.SetStatus(status);
    EXPECT_EQ(Command(ReadBlockByte), Bytes{NakByte}) << int(status);
    EXPECT_EQ(Command(WriteBlockByte), Bytes{NakByte}) << int(status);
  }
  reader.SetStatus(0xFF);
  EXPECT_EQ(Command(ReadBlockByte), Bytes{AckByte});
}

TEST_F(ReaderFixture, FaultyCellStoresAnotherByte) {
  reader.SetFaultyCell(947, 0x01);
  WriteBlock(930, Pattern(0x30));
  // Block offset 16 is cell 946 and offset 17 is cell 947. The neighbour keeps its 0x40, while the
  // faulty cell turns 0x41 into 0x40 by flipping the lowest bit.
  EXPECT_EQ(reader.Cell(946), 0x30 + 16);
  EXPECT_EQ(reader.Cell(947), (0x30 + 17) ^ 0x01);
  EXPECT_EQ(ReadBlock(930)[17], (0x30 + 17) ^ 0x01);
}

TEST(CardImage, CreatedWhenMissingAndSurvivesANewReader) {
  TempDir dir;
  std::string image = (dir.path / "card.bin").string();
  {
    // The inner scope destroys the first reader before the second opens the image, so what the
    // second one sees can come only from the file.
    CardReader first;
    ASSERT_TRUE(first.UseImage(image));
    EXPECT_EQ(fs::file_size(image), static_cast<uintmax_t>(CardSize));
    CardMemory card{};
    // The array counts from 0 and Cell from 1: index CardSize - 1 is Cell(CardSize), and index 0
    // is Cell(1).
    card[CardSize - 1] = 7;
    card[0] = 0xAA;
    ASSERT_TRUE(first.SetCard(card));
  }
  CardReader second;
  ASSERT_TRUE(second.UseImage(image));
  EXPECT_EQ(second.Cell(CardSize), 7);
  EXPECT_EQ(second.Cell(1), 0xAA);
  // No temporary files are left beside the image.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(CardImage, DamagedImageIsRefusedAndLeftAlone) {
  TempDir dir;
  std::string image = (dir.path / "card.bin").string();
  // The temporary stream closes at the end of this statement, so the ten bytes are on disk before
  // the reader looks at them.
  std::ofstream(image) << "not a card";
  CardReader reader;
  EXPECT_FALSE(reader.UseImage(image));
  EXPECT_EQ(fs::file_size(image), 10u);
  EXPECT_TRUE(reader.ImagePath().empty());
}

// The image goes while a block is on its way: the block is refused, and the image is
// not brought back by a save.
TEST(CardImage, CardTakenOutDuringABlockWriteStoresNothing) {
  TempDir dir;
  // The image gets a subdirectory of its own, so that removing it takes away the place a save
  // would write to as well as the file.
  fs::path sub = dir.path / "gone";
  fs::create_directory(sub);
  std::string image = (sub / "card.bin").string();
  CardReader reader;
  ASSERT_TRUE(reader.UseImage(image));

  auto host = [&](uint8_t b, uint8_t parity) {
    std::vector<uint8_t> values;
    for (const Reply &r : reader.HostByte(b, ReaderSettings(parity))) values.push_back(r.value);
    return values;
  };
  ASSERT_EQ(host(WriteBlockByte, OddParity), std::vector<uint8_t>{AckByte});
  // Wire address 61, low byte then high byte, is card address 1.
  host(61, EvenParity);
  host(0, EvenParity);
  ASSERT_EQ(host(BlockSize, EvenParity), std::vector<uint8_t>{AckByte});
  // The header is already accepted, so the loss has to be noticed while the data comes in or at
  // the end of the block.
  fs::remove_all(sub);
  std::vector<uint8_t> last;
  for (int i = 0; i < BlockSize; ++i) last = host(0x55, EvenParity);
  EXPECT_EQ(last, std::vector<uint8_t>{NakByte});
  EXPECT_EQ(reader.Cell(1), 0);
  EXPECT_FALSE(fs::exists(sub));
}

// The image file is the card slot: gone, no card; back, that card; another file in its
// place, one empty answer and then the other card; not a card image, the wrong type.
TEST(CardImage, ImageFileIsTheCardSlot) {
  TempDir dir;
  const std::string image = (dir.path / "card.bin").string();
  // Writes a card image whose first cell tells the cards apart, and returns its path.
  auto saved = [&](const std::string &name, uint8_t first) {
    CardMemory card{};
    card[0] = first;
    std::string path = (dir.path / name).string();
    EXPECT_TRUE(SaveCardImage(path, card));
    return path;
  };
  CardReader reader;
  ASSERT_TRUE(reader.UseImage(saved("card.bin", 0xA1)));
  auto status = [&] {
    std::vector<Reply> r = reader.HostByte(StatusRequestByte, ReaderSettings(OddParity));
    // -1 cannot be a byte value, so a missing or doubled answer fails the comparison instead of
    // passing for a status.
    return r.size() == 1 ? int{r[0].value} : -1;
  };
  auto firstByte = [&] {
    reader.HostByte(ReadBlockByte, ReaderSettings(OddParity));
    reader.HostByte(61, ReaderSettings(EvenParity));
    reader.HostByte(0, ReaderSettings(EvenParity));
    reader.HostByte(BlockSize, ReaderSettings(EvenParity));
    std::vector<Reply> r = reader.HostByte(NextByteByte, ReaderSettings(OddParity));
    // One byte of the 30 is enough; Reset drops the rest of the block, so the next check starts
    // with no exchange open.
    reader.Reset();
    return r.size() == 1 ? int{r[0].value} : -1;
  };
  EXPECT_EQ(status(), DefaultStatus);
  EXPECT_EQ(firstByte(), 0xA1);

  const std::string out = (dir.path / "out.bin").string();
  fs::rename(image, out);
  EXPECT_EQ(status(), DefaultStatus & ~CardPresentBit);
  EXPECT_EQ(reader.HostByte(ReadBlockByte, ReaderSettings(OddParity))[0].value, NakByte);
  EXPECT_EQ(status(), DefaultStatus & ~CardPresentBit) << "an empty slot stays empty";
  // UseImage creates a missing image, but a reader already using one must not: that would put a
  // card into the empty slot.
  EXPECT_FALSE(fs::exists(image));

  fs::rename(out, image);
  // No extra empty answer here, unlike the swap below: the host has already been told that the
  // slot was empty.
  EXPECT_EQ(status(), DefaultStatus);
  EXPECT_EQ(firstByte(), 0xA1);

  // The rename replaces the image in one step, so there is no moment without a file. The reader
  // has to notice that the file is another one and report the removal itself.
  fs::rename(saved("b.bin", 0xB2), image);
  EXPECT_EQ(status(), DefaultStatus & ~CardPresentBit) << "a swap is a card out, then one in";
  EXPECT_EQ(status(), DefaultStatus);
  EXPECT_EQ(firstByte(), 0xB2);

  // The reader's own saves are the same card.
  CardMemory written = reader.Card();
  written[1] = 0x42;
  ASSERT_TRUE(reader.SetCard(written));
  // The save changed the file, yet the status must not show a removal as it does after a swap from
  // outside.
  EXPECT_EQ(status(), DefaultStatus);

  std::ofstream(image, std::ios::trunc) << "not a card";
  EXPECT_EQ(status(), DefaultStatus & ~CardPresentBit);
  // The bit is set for a card of the right type, so here it is missing while the card counts as
  // present.
  EXPECT_EQ(status(), DefaultStatus & ~WrongTypeBit);
  EXPECT_EQ(reader.HostByte(WriteBlockByte, ReaderSettings(OddParity))[0].value, NakByte);
  // Still the ten bytes of the text: the refused write command did not turn the file into a card
  // image.
  EXPECT_EQ(fs::file_size(image), 10u);
}
