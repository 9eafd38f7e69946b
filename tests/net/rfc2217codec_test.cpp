/*
 * Checks the codec without a socket: bytes are built with the Append functions or written out by
 * hand, then fed one at a time to a Decoder. What comes out is gathered by DecodeAll into data and
 * readable event strings, so one comparison covers content and order. Later tests pick COM-PORT
 * values out of the decoder's last subnegotiation, let two Negotiation objects answer each other
 * in memory until neither has more to say, and map line settings to wire values and back.
 */
#include "platform/rfc2217/rfc2217codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace rfc2217;

// Data and events are kept apart, so a test sees the order within each list but not how data and
// commands were interleaved. Numbers in events are decimal: a payload byte 0x30 shows as 48.
struct Decoded {
  Bytes data;
  std::vector<std::string> events;  // "WILL 44", "SB 44 1 0 0 75 0", "CMD 241"
};

// The decoder belongs to the caller and keeps its state afterwards, which lets tests set its mode
// beforehand and read sb, sbLength and sbCut once the bytes are through.
Decoded DecodeAll(Decoder &d, const Bytes &in) {
  Decoded r;
  for (uint8_t b : in) {
    switch (d.Feed(b)) {
      case Token::None: break;
      case Token::Data: r.data.push_back(d.byte); break;
      case Token::Option: {
        const char *verb = d.verb == WILL ? "WILL" : d.verb == WONT ? "WONT" : d.verb == DO ? "DO" : "DONT";
        r.events.push_back(std::string(verb) + " " + std::to_string(d.option));
        break;
      }
      case Token::Command: r.events.push_back("CMD " + std::to_string(d.verb)); break;
      case Token::Subneg: {
        std::string s = "SB " + std::to_string(d.option);
        for (size_t i = 0; i < d.sbLength; ++i) s += " " + std::to_string(d.sb[i]);
        if (d.sbCut) s += " cut";
        r.events.push_back(s);
        break;
      }
    }
  }
  return r;
}

// Outside binary mode a NUL follows each CR, even one before LF: 13 10 becomes 13 0 10. Doubling
// of 255 applies in both modes.
TEST(Rfc2217Encode, DataDoublesIacAndEscapesCrOutsideBinary) {
  struct Case {
    Bytes in;
    bool binary;
    Bytes out;
  } cases[] = {
      {{}, true, {}},
      {{1, 2, 3}, true, {1, 2, 3}},
      {{255}, true, {255, 255}},
      {{255, 255, 0x41}, true, {255, 255, 255, 255, 0x41}},
      {{13, 10, 13, 0x41}, true, {13, 10, 13, 0x41}},
      {{13, 10, 13, 0x41}, false, {13, 0, 10, 13, 0, 0x41}},
      {{255, 13}, false, {255, 255, 13, 0}},
  };
  for (const Case &c : cases) {
    Bytes out;
    AppendData(out, c.in.data(), c.in.size(), c.binary);
    EXPECT_EQ(out, c.out);
  }
}

// A baud rate travels as four bytes, highest first: 19200 is 75 x 256, hence 0, 0, 0x4B, 0. The
// other commands here carry a single value byte.
TEST(Rfc2217Encode, ComPortCommandsHaveTheirWireForm) {
  struct Case {
    Bytes built;
    Bytes wire;
  } cases[] = {
      {[] { Bytes b; AppendBaudrate(b, SET_BAUDRATE, 19200); return b; }(),
       {IAC, SB, 44, 1, 0, 0, 0x4B, 0x00, IAC, SE}},
      // A 255 anywhere in the value is doubled, never taken for the end.
      {[] { Bytes b; AppendBaudrate(b, SET_BAUDRATE + SERVER_OFFSET, 0xFF00FF); return b; }(),
       {IAC, SB, 44, 101, 0, 255, 255, 0, 255, 255, IAC, SE}},
      {[] { Bytes b; AppendComPort(b, SET_PARITY, PARITY_ODD); return b; }(),
       {IAC, SB, 44, 3, 2, IAC, SE}},
      {[] { Bytes b; AppendComPort(b, SET_CONTROL, CONTROL_RTS_OFF); return b; }(),
       {IAC, SB, 44, 5, 12, IAC, SE}},
      {[] { Bytes b; AppendComPort(b, SET_MODEMSTATE_MASK, 255); return b; }(),
       {IAC, SB, 44, 11, 255, 255, IAC, SE}},
      {[] { Bytes b; AppendOption(b, WILL, OPT_COMPORT); return b; }(), {IAC, WILL, 44}},
  };
  for (const Case &c : cases) EXPECT_EQ(c.built, c.wire);
}

// An IAC followed by something other than IAC or SE abandons the open subnegotiation: the bytes 6
// and 4 yield no event, while WILL 3 is still reported and the following 'd' is data again.
TEST(Rfc2217Decode, SplitsAMixedStream) {
  Bytes in = {'a', IAC, IAC, 'b',                         // escaped 255 in the data
              IAC, DO, 44,                                // option
              IAC, SB, 44, 107, 0x30, IAC, SE,            // subnegotiation
              'c', IAC, NOP,                              // a bare command
              IAC, SB, 44, 101, 0, 0, IAC, IAC, 0, IAC, SE,  // 255 inside a value
              IAC, SB, 44, 6, 4, IAC, WILL, 3,            // broken-off subnegotiation
              'd'};
  Decoder d;
  Decoded r = DecodeAll(d, in);
  EXPECT_EQ(r.data, (Bytes{'a', 255, 'b', 'c', 'd'}));
  EXPECT_EQ(r.events, (std::vector<std::string>{"DO 44", "SB 44 107 48", "CMD 241",
                                                "SB 44 101 0 0 255 0", "WILL 3"}));
}

// Only a NUL directly after CR is dropped: 13 0 13 10 0 gives 13 13 10 0, the last NUL surviving
// because it follows LF.
TEST(Rfc2217Decode, CrNulIsABareCrOnlyOutsideBinary) {
  Bytes in = {13, 0, 13, 10, 0};
  Decoder text;
  text.binary = false;
  EXPECT_EQ(DecodeAll(text, in).data, (Bytes{13, 13, 10, 0}));
  // Binary is the mode a new Decoder starts in; nothing is set here, yet the NUL after CR is kept.
  Decoder binary;
  EXPECT_EQ(DecodeAll(binary, in).data, in);
}

TEST(Rfc2217Decode, OverlongSubnegotiationIsCutButItsEndStillFound) {
  Bytes in = {IAC, SB, 44, 0};
  for (int i = 0; i < 200; ++i) in.push_back('x');
  in.insert(in.end(), {IAC, SE, 'z'});
  Decoder d;
  Decoded r = DecodeAll(d, in);
  EXPECT_EQ(r.data, Bytes{'z'});
  ASSERT_EQ(r.events.size(), 1u);
  // The decoder has taken in 'z' since the subnegotiation ended, so this also shows that plain
  // data leaves the stored subnegotiation alone.
  EXPECT_TRUE(d.sbCut);
  EXPECT_EQ(d.sbLength, MaxSubneg);
}

// Whatever the data, encoding and decoding give it back, in both modes.
TEST(Rfc2217Decode, RoundTripsArbitraryData) {
  // The fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 rng(2217);
  for (bool binary : {true, false}) {
    for (int round = 0; round < 50; ++round) {
      Bytes data(rng() % 300);
      // About one byte in four is forced to be 255 or 13 (255 - 242), the two values that need
      // escaping; purely random bytes would seldom put them next to each other.
      for (uint8_t &b : data) b = static_cast<uint8_t>(rng() % 4 == 0 ? 255 - rng() % 2 * 242 : rng());
      Bytes wire;
      AppendData(wire, data.data(), data.size(), binary);
      Decoder d;
      d.binary = binary;
      Decoded r = DecodeAll(d, wire);
      EXPECT_EQ(r.data, data);
      EXPECT_TRUE(r.events.empty());
    }
  }
}

TEST(Rfc2217Decode, ComPortValues) {
  Decoder d;
  Bytes b;
  // All four value bytes are 255, so eight travel on the wire and four must come back.
  AppendBaudrate(b, SET_BAUDRATE + SERVER_OFFSET, 0xFFFFFFFF);
  DecodeAll(d, b);
  ComPort c{};
  ASSERT_TRUE(SplitComPort(d, c));
  EXPECT_EQ(c.command, 101);
  uint32_t baud = 0;
  ASSERT_TRUE(ValueU32(c, baud));
  EXPECT_EQ(baud, 0xFFFFFFFFu);

  Decoder shortValue;
  // Two value bytes are too few for a 32-bit number but enough for a single byte, so only ValueU32
  // refuses.
  DecodeAll(shortValue, {IAC, SB, 44, 1, 0, 0, IAC, SE});
  ASSERT_TRUE(SplitComPort(shortValue, c));
  EXPECT_FALSE(ValueU32(c, baud));
  uint8_t v = 0;
  EXPECT_TRUE(ValueU8(c, v));

  Decoder empty;
  // Without even a command byte there is nothing to split; below, an option other than 44 is
  // turned down though its payload is not empty.
  DecodeAll(empty, {IAC, SB, 44, IAC, SE});
  EXPECT_FALSE(SplitComPort(empty, c));
  Decoder other;
  DecodeAll(other, {IAC, SB, 24, 1, IAC, SE});
  EXPECT_FALSE(SplitComPort(other, c));
}

// Two ends negotiate over a perfect pipe until nothing more is said; the exchange must
// come to rest and leave both agreeing.
struct Pipe {
  Negotiation a, b;
  int messages = 0;

  // Both directions are delivered before any answer is sent on, so requests made at the same time
  // really cross. The assertion leaves only this function, and its limit turns an endless exchange
  // into a failure.
  void Run(Bytes fromA, Bytes fromB) {
    while (!fromA.empty() || !fromB.empty()) {
      Bytes nextA, nextB;
      Deliver(fromA, b, nextB);
      Deliver(fromB, a, nextA);
      fromA = std::move(nextA);
      fromB = std::move(nextB);
      ASSERT_LT(messages, 100) << "negotiation loops";
    }
  }
  void Deliver(const Bytes &wire, Negotiation &to, Bytes &answer) {
    // A new decoder for each batch works because a batch holds whole commands; one split across
    // two batches would be lost.
    Decoder d;
    for (uint8_t byte : wire) {
      if (d.Feed(byte) == Token::Option) {
        ++messages;
        to.Receive(answer, d.verb, d.option);
      }
    }
  }
};

TEST(Rfc2217Negotiation, ClientAndServerAgreeWithoutLooping) {
  Pipe p;
  // a: a client; b: an access server that does BINARY and SGA both ways and COM-PORT.
  for (uint8_t o : {OPT_BINARY, OPT_SGA}) p.b.local[o].accept = p.b.remote[o].accept = true;
  p.b.remote[OPT_COMPORT].accept = true;
  Bytes fromA, fromB;
  for (uint8_t o : {OPT_BINARY, OPT_SGA}) {
    p.a.RequestLocal(fromA, o);
    p.a.RequestRemote(fromA, o);
  }
  p.a.RequestLocal(fromA, OPT_COMPORT);
  // The server asks for something at the same time, which the client refuses.
  p.b.RequestLocal(fromB, OPT_ECHO);
  p.b.RequestLocal(fromB, OPT_BINARY);
  // In the second pass b's answers are DO BINARY, DO SGA, WILL SGA and DO COM-PORT, and a's is
  // DONT ECHO; these cause no further messages.
  p.Run(fromA, fromB);
  for (uint8_t o : {OPT_BINARY, OPT_SGA}) {
    EXPECT_TRUE(p.a.local[o].on && p.a.remote[o].on) << int(o);
    EXPECT_TRUE(p.b.local[o].on && p.b.remote[o].on) << int(o);
  }
  EXPECT_TRUE(p.a.local[OPT_COMPORT].on);
  EXPECT_TRUE(p.b.remote[OPT_COMPORT].on);
  EXPECT_FALSE(p.a.remote[OPT_ECHO].on);
  // A refusal also settles the request: refused is set and asked is cleared, so b is no longer
  // waiting for an answer.
  EXPECT_TRUE(p.b.local[OPT_ECHO].refused);
  EXPECT_FALSE(p.b.local[OPT_ECHO].asked);
  // 5 requests of a and 2 of b; b's WILL BINARY crosses a's DO BINARY, so each
  // stands as the other's answer and neither is answered again: 4 + 1 answers.
  EXPECT_EQ(p.messages, 12);
}

TEST(Rfc2217Negotiation, RefusalAndLaterSwitchOff) {
  Pipe p;  // b accepts nothing
  Bytes fromA;
  p.a.RequestLocal(fromA, OPT_COMPORT);
  p.Run(fromA, {});
  EXPECT_FALSE(p.a.local[OPT_COMPORT].on);
  EXPECT_TRUE(p.a.local[OPT_COMPORT].refused);

  // b turns its BINARY on and then off; a follows and acknowledges each change once.
  Pipe q;
  q.a.remote[OPT_BINARY].accept = true;
  Bytes fromB;
  q.b.RequestLocal(fromB, OPT_BINARY);
  q.Run({}, fromB);
  EXPECT_TRUE(q.a.remote[OPT_BINARY].on);
  Bytes off;
  AppendOption(off, WONT, OPT_BINARY);
  Bytes answer;
  // Handing the WONT straight to a, past Deliver, leaves its reply in answer for an exact
  // comparison.
  q.a.Receive(answer, WONT, OPT_BINARY);
  EXPECT_EQ(answer, (Bytes{IAC, DONT, OPT_BINARY}));
  EXPECT_FALSE(q.a.remote[OPT_BINARY].on);
  // Receive appends to the buffer, so the first DONT would otherwise still be there and hide
  // whether the repeated WONT was answered.
  answer.clear();
  q.a.Receive(answer, WONT, OPT_BINARY);  // no change, no answer
  EXPECT_TRUE(answer.empty());
}

TEST(Rfc2217Mapping, LineSettingsBothWays) {
  struct Case {
    uint8_t dcb, wire;
  } parity[] = {{0, PARITY_NONE}, {1, PARITY_ODD}, {2, PARITY_EVEN}, {3, PARITY_MARK}, {4, PARITY_SPACE}},
    stop[] = {{0, STOPSIZE_1}, {1, STOPSIZE_15}, {2, STOPSIZE_2}};
  for (const Case &c : parity) {
    EXPECT_EQ(ParityToWire(c.dcb), c.wire);
    // 99 is no valid setting, so a conversion that reports success without writing its result is
    // caught.
    uint8_t back = 99;
    ASSERT_TRUE(ParityFromWire(c.wire, back));
    EXPECT_EQ(back, c.dcb);
  }
  for (const Case &c : stop) {
    EXPECT_EQ(StopBitsToWire(c.dcb), c.wire);
    uint8_t back = 99;
    ASSERT_TRUE(StopBitsFromWire(c.wire, back));
    EXPECT_EQ(back, c.dcb);
  }
  uint8_t x;
  // Zero stands for "no such setting" on the way out. On the wire it asks for the current value,
  // which is why it is refused on the way in.
  EXPECT_EQ(ParityToWire(5), 0);
  EXPECT_FALSE(ParityFromWire(0, x));
  EXPECT_FALSE(ParityFromWire(6, x));
  EXPECT_EQ(StopBitsToWire(3), 0);
  EXPECT_FALSE(StopBitsFromWire(4, x));
}

}  // namespace
