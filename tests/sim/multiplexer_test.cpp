// The simulated multiplexer's frame checks, control codes and faults, driven frame by
// frame without a port.
#include "sim/multiplexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sim;

namespace {

using Bytes = std::vector<uint8_t>;

// The left side is taken by value, so the caller's bytes stay as they were.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A register that acknowledges every command and answers every data byte with its
// complement; it records what it got.
struct EchoRegister {
  Bytes got;
  uint8_t first = 0x06;
  Bytes operator()(uint8_t b) {
    got.push_back(b);
    // Bytes are counted from the last time got was emptied: the first is the escape, the second
    // the command. A test that wants this answer to another command must clear got first.
    if (got.size() == 2) return {first, 0xA0};
    if (got.size() > 2) return {static_cast<uint8_t>(~b)};
    return {};
  }
};

Bytes Frame(const Bytes &body) {
  TKoderRamki k;
  // The body is plain; ZbudowanieRamki does the encoding, and k.bufor holds k.dlugosc bytes of
  // finished frame.
  EXPECT_TRUE(ZbudowanieRamki(k, body.data(), static_cast<int>(body.size())));
  return Bytes(k.bufor, k.bufor + k.dlugosc);
}

// A command frame for channel `channel` with its flags worked out as the link does.
Bytes CommandFrame(int channel, uint8_t command, uint8_t answer, const Bytes &data, uint8_t reply,
                   uint8_t record = 0) {
  // The channel goes in counted from 0. Channel 3 gives 2, or 0x22 with the command flag and 0x32
  // when data have to wait for the acknowledgement.
  uint8_t flags = static_cast<uint8_t>((channel - 1) | FlagaRozkazu);
  if (answer != 0 && !data.empty()) flags |= FlagaDanePoPotwierdzeniu;
  // The order is fixed: flags, answer count, reply count, record length, escape, command, data.
  Bytes body = {flags, answer, reply, record, 0x1B, command};
  body.insert(body.end(), data.begin(), data.end());
  return Frame(body);
}

Bytes ControlFrame(uint8_t code, const Bytes &data = {}) {
  // The flags, counts and record length of a control frame are zero, and the code stands where a
  // command frame has its escape.
  Bytes body = {0x00, 0, 0, 0, code};
  body.insert(body.end(), data.begin(), data.end());
  return Frame(body);
}

class MuxFixture : public ::testing::Test {
 protected:
  Bytes Send(const Bytes &frame) {
    Bytes out;
    for (uint8_t b : frame) {
      // The second argument reports a line error on the byte; here there is none.
      Bytes r = mux.HostByte(b, false);
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  }
  // Sends a frame and returns the last answer frame as recorded (status and data).
  MuxFrame Exchange(const Bytes &frame) {
    Bytes out = Send(frame);
    std::vector<MuxFrame> frames = mux.Frames();
    EXPECT_FALSE(out.empty());
    // Without an answer frame the last record may be the host's own, or there is none at all. An
    // empty host frame is returned so that the caller's checks have something to compare.
    if (frames.empty() || frames.back().fromHost) return MuxFrame::Of(true, {});
    // What came back must be exactly this frame, so tests with garbage or stray bytes in front of
    // it use Send or HostByte instead.
    EXPECT_EQ(frames.back().raw, out);
    return frames.back();
  }
  void SetUp() override {
    // The lambda refers to the fixture's reg, so a test can change its first byte and read what it
    // got. No other channel has a register at the start.
    mux.SetRegister(3, [this](uint8_t b) { return reg(b); });
  }

  Multiplexer mux;
  EchoRegister reg;
};

}  // namespace

TEST_F(MuxFixture, CommandGoesToItsChannelAndTheAnswerComesInOneFrame) {
  MuxFrame a = Exchange(CommandFrame(3, 0xE6, 1, {0x10, 0x20}, 2));
  EXPECT_TRUE(a.sound);
  EXPECT_EQ(a.status, 0);
  // After 06 A0 come the complements of the data: 0x10 gives 0xEF and 0x20 gives 0xDF.
  EXPECT_EQ(a.data, (Bytes{0x06, 0xA0, 0xEF, 0xDF}));
  EXPECT_EQ(reg.got, (Bytes{0x1B, 0xE6, 0x10, 0x20}));

  std::vector<MuxFrame> frames = mux.Frames();
  ASSERT_EQ(frames.size(), 2u);
  const MuxFrame &h = frames[0];
  EXPECT_TRUE(h.fromHost && h.sound);
  EXPECT_EQ(h.command, 0xE6);
  // 2 for channel 3, 0x20 for a command and 0x10 because data follow the acknowledgement.
  EXPECT_EQ(h.flags, 0x32);
  EXPECT_EQ(h.answerCount, 1);
  EXPECT_EQ(h.replyCount, 2);
  EXPECT_EQ(h.data, (Bytes{0x10, 0x20}));
}

TEST_F(MuxFixture, DataWaitForTheAcknowledgement) {
  reg.first = 0x15;  // NAK
  MuxFrame a = Exchange(CommandFrame(3, 0xE6, 1, {0x10, 0x20}, 2));
  // The multiplexer did its own work, so its status is 0; the register's refusal is seen only in
  // the data.
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.data, (Bytes{0x15, 0xA0}));
  // The answer began with NAK instead of ACK, so the two data bytes were held back.
  EXPECT_EQ(reg.got, (Bytes{0x1B, 0xE6}));
}

TEST_F(MuxFixture, ChannelWithoutRegisterAnswersStatus6) {
  EXPECT_EQ(Exchange(CommandFrame(4, 0xFE, 4, {}, 0)).status, 6);
  EXPECT_TRUE(reg.got.empty());
}

TEST_F(MuxFixture, WrongOrDamagedFramesAreRefused) {
  // The frame is built sound and then spoilt in its last byte, so the checksum no longer matches.
  Bytes badCrc = CommandFrame(3, 0xFE, 4, {}, 0);
  badCrc.back() ^= 0x01;
  Bytes noBit7 = CommandFrame(3, 0xFE, 4, {}, 0);
  noBit7[8] &= 0x7F;
  // Status 1 goes to frames damaged on the wire. Status 2 goes to frames that decode but
  // contradict themselves: a flag that does not match the data, a record length that is missing or
  // not wanted, an unknown code or a wrong size.
  struct Case {
    const char *name;
    Bytes frame;
    uint8_t status;
  } cases[] = {
      {"bad CRC", badCrc, 1},
      {"a byte without bit 7", noBit7, 1},
      {"flag bit 7", Frame({0xA2, 4, 0, 0, 0x1B, 0xFE}), 2},
      {"no escape", Frame({0x22, 4, 0, 0, 0x1C, 0xFE}), 2},
      {"record length missing", CommandFrame(3, 0x47, 0, {}, 200), 2},
      {"record length where none", CommandFrame(3, 0xFE, 4, {}, 0, 13), 2},
      {"data flag without data", Frame({0x32, 4, 0, 0, 0x1B, 0xFE}), 2},
      {"data flag missing", Frame({0x22, 1, 2, 0, 0x1B, 0xE6, 1, 0}), 2},
      {"control with counts", Frame({0x00, 1, 0, 0, 1}), 2},
      {"unknown control code", ControlFrame(9), 2},
      {"control data of the wrong size", ControlFrame(3, {'1', '2'}), 2},
      {"nothing to continue", ControlFrame(8), 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Exchange(c.frame).status, c.status);
  }
  // A refused frame must not reach the register even in part.
  EXPECT_TRUE(reg.got.empty());

  // Record lengths that are right go through: 13 for 0x47, 30 or 33 for 0xA1 with 0x02.
  EXPECT_EQ(Exchange(CommandFrame(3, 0x47, 0, {}, 200, 13)).status, 0);
  EXPECT_EQ(Exchange(CommandFrame(3, 0xA1, 1, {0x02}, 10, 33)).status, 0);
  EXPECT_EQ(Exchange(CommandFrame(3, 0xA1, 1, {0x82}, 10, 30)).status, 0);
}

TEST_F(MuxFixture, LineErrorRuinsTheFrame) {
  Bytes f = CommandFrame(3, 0xFE, 4, {}, 0);
  Bytes out;
  for (size_t i = 0; i < f.size(); ++i) {
    // The byte at index 7 arrives marked as a line error.
    Bytes r = mux.HostByte(f[i], i == 7);
    out.insert(out.end(), r.begin(), r.end());
  }
  // The lost byte leaves the frame one short: it ends with the next frame's first byte.
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Exchange(CommandFrame(3, 0xFE, 4, {}, 0)).status, 1);
  // The frame before lost its first byte to the damaged one. The pause lets the multiplexer start
  // afresh, and the same frame then passes.
  mux.Pause();
  EXPECT_EQ(Exchange(CommandFrame(3, 0xFE, 4, {}, 0)).status, 0);
}

TEST_F(MuxFixture, ControlCodes) {
  MuxFrame text = Exchange(ControlFrame(1));
  // The text field is 12 bytes long and this text fills it; the shorter one below is filled up
  // with zeros.
  EXPECT_EQ(std::string(text.data.begin(), text.data.end()), "MORVIDT MUX8");
  mux.SetText("MX");
  EXPECT_EQ(Exchange(ControlFrame(1)).data, (Bytes{'M', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  EXPECT_EQ(Exchange(ControlFrame(2, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})).status, 0);
  EXPECT_EQ(mux.Password(), "abcdefgh");

  // Codes 4 and 5 each bring a 16-bit word, low byte first, and both words land in one list in
  // order of arrival: 34 12 is 0x1234.
  EXPECT_EQ(Exchange(ControlFrame(4, {0x34, 0x12})).status, 0);
  EXPECT_EQ(Exchange(ControlFrame(5, {0x01, 0x00})).status, 0);
  EXPECT_EQ(mux.Words(), (std::vector<uint16_t>{0x1234, 0x0001}));
  EXPECT_EQ(Exchange(ControlFrame(7, {0x5A})).status, 0);
  EXPECT_EQ(mux.ControlBytes(), Bytes{0x5A});

  // 6: the last answer again, byte for byte.
  Bytes last = Send(CommandFrame(3, 0xFE, 4, {}, 0));
  // Send is used on both sides because the raw bytes are compared, not the decoded fields.
  EXPECT_EQ(Send(ControlFrame(6)), last);
}

TEST_F(MuxFixture, PasswordWantedUntilControlFrame3BringsIt) {
  mux.RequirePassword(true);
  EXPECT_EQ(Exchange(CommandFrame(3, 0xFE, 4, {}, 0)).status, 0x10);
  // Round brackets make eight copies of '9'; braces would make two bytes, 8 and '9'.
  EXPECT_EQ(Exchange(ControlFrame(3, Bytes(8, '9'))).status, 0x10);
  // A wrong password leaves the multiplexer locked. The right one, eight '0' characters here,
  // opens it for the commands after it as well.
  EXPECT_EQ(Exchange(CommandFrame(3, 0xFE, 4, {}, 0)).status, 0x10);
  EXPECT_EQ(Exchange(ControlFrame(3, Bytes(8, '0'))).status, 0);
  EXPECT_EQ(Exchange(CommandFrame(3, 0xFE, 4, {}, 0)).status, 0);
}

TEST_F(MuxFixture, AnswerFaults) {
  Bytes command = CommandFrame(3, 0xE6, 1, {0x10, 0x20}, 2);

  mux.Inject({MuxFaultKind::DamagedCrc});
  EXPECT_FALSE(Exchange(command).sound);
  // The fault spoils only the frame as sent. The stored answer is whole, and code 6 fetches it
  // without running the command again.
  Bytes resent = Send(ControlFrame(6));  // the resend is sound again
  EXPECT_TRUE(mux.Frames().back().sound);
  EXPECT_EQ(mux.Frames().back().data, (Bytes{0x06, 0xA0, 0xEF, 0xDF}));

  // The fields are the kind, how many answers it strikes, a status, a count of bytes to keep and
  // the bytes to send.
  mux.Inject({MuxFaultKind::Garbage, 1, 0, 0, {'x', 'Z', 0xFF}});
  Bytes out = Send(ControlFrame(6));
  EXPECT_EQ(out, Bytes({'x', 'Z', 0xFF}) + resent);

  // Only the first nine bytes of the frame go out.
  mux.Inject({MuxFaultKind::Truncated, 1, 0, 9});
  EXPECT_EQ(Send(ControlFrame(6)), Bytes(resent.begin(), resent.begin() + 9));

  // Two answers are swallowed, the command's and that of the first resend. The second resend
  // brings the same bytes as before the silence.
  mux.Inject({MuxFaultKind::Silence, 2});
  EXPECT_TRUE(Send(command).empty());
  EXPECT_TRUE(Send(ControlFrame(6)).empty());
  EXPECT_EQ(Send(ControlFrame(6)), resent);

  mux.Inject({MuxFaultKind::Status, 1, 0x47});
  EXPECT_EQ(Exchange(command).status, 0x47);
  // The count was 1, so the next answer has its own status again.
  EXPECT_EQ(Exchange(command).status, 0);
}

TEST_F(MuxFixture, TwoPartAnswers) {
  struct Case {
    // Number of data bytes in the first part. The answer has four, so 3 leaves one for the second
    // part and 0 leaves all four.
    int keep;
    uint8_t lastStatus;
  } cases[] = {{1, 0}, {3, 8}, {0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keep);
    // EchoRegister must count from the escape again, or the next case would get complements in
    // place of 06 A0.
    reg.got.clear();
    mux.Inject({MuxFaultKind::TwoParts, 1, c.lastStatus, c.keep});
    MuxFrame first = Exchange(CommandFrame(3, 0xE6, 1, {0x10, 0x20}, 2));
    // Status 8 says that more is to come, and control code 8 asks for it.
    EXPECT_EQ(first.status, 8);
    MuxFrame second = Exchange(ControlFrame(8));
    EXPECT_EQ(second.status, c.lastStatus);
    Bytes joined = first.data + second.data;
    EXPECT_EQ(joined, (Bytes{0x06, 0xA0, 0xEF, 0xDF}));
    EXPECT_EQ(first.data.size(), static_cast<size_t>(c.keep));
    // There are only two parts, so a further request is refused with 2 even when the second part
    // ended with status 8.
    EXPECT_EQ(Exchange(ControlFrame(8)).status, 2);
  }
}

TEST_F(MuxFixture, AnswerLongerThanAFrameComesInTwoParts) {
  // Nothing for the escape, then 300 bytes at once for the command.
  mux.SetRegister(5, [](uint8_t b) { return b == 0x1B ? Bytes{} : Bytes(300, 0x55); });
  // The counts add up to what the register sends: 255 + 45 = 300. A single count is one byte and
  // could not say it.
  MuxFrame first = Exchange(CommandFrame(5, 0x70, 255, {}, 45));
  EXPECT_EQ(first.status, 8);
  EXPECT_EQ(first.data.size(), static_cast<size_t>(MuxMostAnswerData));
  MuxFrame second = Exchange(ControlFrame(8));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.data.size(), 300u - MuxMostAnswerData);
}

TEST_F(MuxFixture, NoStatusMarkAndRecordLengthOfA1GoByTheRegistersType) {
  auto frame = [](uint8_t command, const Bytes &data, uint8_t record, bool mark) {
    // The 2 is channel 3 counted from 0. The answer count in the body is 0, so data need no flag
    // for waiting.
    uint8_t flags = static_cast<uint8_t>(2 | FlagaRozkazu | (mark ? FlagaBrakStatusu : 0));
    Bytes body = {flags, 0, 3, record, 0x1B, command};
    body.insert(body.end(), data.begin(), data.end());
    return Frame(body);
  };
  struct Case {
    uint8_t type;  // 0: not known to the multiplexer
    // For type 0x16 commands 0xF9 and 0xA0 need the mark and 0xE6 must not have it; for 0x75
    // command 0xA0 must not have it. With type 0 both forms of 0xA0 pass.
    uint8_t command;
    Bytes data;
    uint8_t record;
    bool mark;
    uint8_t status;
  } cases[] = {
      {0x16, 0xF9, {1, 0xFE}, 0, true, 0},   {0x16, 0xF9, {1, 0xFE}, 0, false, 2},
      {0x16, 0xE6, {1, 0}, 0, true, 2},      {0x16, 0xA0, {}, 0, true, 0},
      {0x16, 0xA0, {}, 0, false, 2},         {0x75, 0xA0, {}, 0, false, 0},
      {0x75, 0xA0, {}, 0, true, 2},          {0, 0xA0, {}, 0, true, 0},
      {0, 0xA0, {}, 0, false, 0},            {0x75, 0xA1, {0x02}, 33, false, 0},
      {0x75, 0xA1, {0x02}, 30, false, 2},    {0x16, 0xA1, {0x82}, 30, false, 0},
      {0x16, 0xA1, {0x82}, 33, false, 2},    {0, 0xA1, {0x02}, 33, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int(c.type) << " command 0x" << int(c.command)
                                    << " mark " << c.mark);
    // Sets channel 3 anew with the type of the row. What reg has collected so far does not matter,
    // as only the status is checked.
    mux.SetRegister(3, [this](uint8_t b) { return reg(b); }, c.type);
    EXPECT_EQ(Exchange(frame(c.command, c.data, c.record, c.mark)).status, c.status);
  }
}

TEST_F(MuxFixture, StrayBytesGoAtOnceAndLateAnswersLate) {
  mux.Inject({MuxFaultKind::Stray, 1, 0, 0, {0x00, 0x55}});
  // Both faults are waiting at the same time and strike the same answer.
  mux.Inject({MuxFaultKind::Late, 1, 0, 0, {}, std::chrono::milliseconds(1500)});
  Bytes frame = CommandFrame(3, 0xFE, 4, {}, 0);
  Bytes out;
  MuxTiming t;
  for (uint8_t b : frame) {
    Bytes r = mux.HostByte(b, false, &t);
    // Most calls return nothing, so only the one that brings the answer is kept.
    if (!r.empty()) out = r;
  }
  ASSERT_GT(out.size(), 2u);
  // The first t.stray bytes of out go ahead of the delay; the frame, which begins with 'Z', comes
  // t.late after.
  EXPECT_EQ(t.stray, 2u);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x55);
  EXPECT_EQ(out[2], 'Z');
  EXPECT_EQ(t.late, std::chrono::milliseconds(1500));

  // A control frame answered with a status of its own, once.
  mux.Inject({MuxFaultKind::ControlStatus, 1, 0x01, 0, {}, {}, 6});
  EXPECT_EQ(Exchange(ControlFrame(1)).status, 0);
  EXPECT_EQ(Exchange(ControlFrame(6)).status, 1);
  EXPECT_EQ(Exchange(ControlFrame(6)).status, 1);  // the last answer, repeated
}
