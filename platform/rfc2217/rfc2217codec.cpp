/*
 * Encodes data, option verbs and COM-PORT-OPTION commands as Telnet byte sequences and takes a
 * received stream apart one byte at a time. The Append functions add to the end of the caller's
 * buffer, so several commands can go out in one send. Decoder::Feed keeps its place between calls
 * and tells by its Token which decoder fields have just been filled. An Option token belongs in
 * Negotiation::Receive, which appends any answer; a Subneg token goes through SplitComPort to
 * ValueU32 or ValueU8. Those fields must be used before more bytes are fed.
 */
#include "platform/rfc2217/rfc2217codec.h"

namespace rfc2217 {

namespace {

constexpr uint8_t CR = 13;

void AppendEscaped(Bytes &out, uint8_t b) {
  out.push_back(b);
  if (b == IAC) out.push_back(IAC);
}

}  // namespace

void AppendData(Bytes &out, const uint8_t *data, size_t n, bool binary) {
  out.reserve(out.size() + n + 2);
  for (size_t i = 0; i < n; ++i) {
    AppendEscaped(out, data[i]);
    if (!binary && data[i] == CR) out.push_back(0);
  }
}

void AppendOption(Bytes &out, uint8_t verb, uint8_t option) {
  out.insert(out.end(), {IAC, verb, option});
}

void AppendComPort(Bytes &out, uint8_t command, const uint8_t *value, size_t n) {
  out.insert(out.end(), {IAC, SB, OPT_COMPORT});
  AppendEscaped(out, command);
  for (size_t i = 0; i < n; ++i) AppendEscaped(out, value[i]);
  out.insert(out.end(), {IAC, SE});
}

void AppendComPort(Bytes &out, uint8_t command, uint8_t value) {
  AppendComPort(out, command, &value, 1);
}

void AppendBaudrate(Bytes &out, uint8_t command, uint32_t baud) {
  // 115200 is 0x0001C200 and becomes 0, 1, 194, 0; a byte of 255 is doubled later by
  // AppendComPort.
  const uint8_t value[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                            static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
  AppendComPort(out, command, value, 4);
}

Token Decoder::Feed(uint8_t b) {
  switch (state) {
    case State::Cr:
      // Back to Data first, so that a byte other than NUL falls through and is handled as usual,
      // even an IAC or another CR.
      state = State::Data;
      // CR NUL is a bare CR of network virtual terminal text.
      if (b == 0) return Token::None;
      [[fallthrough]];
    case State::Data:
      if (b == IAC) {
        state = State::Iac;
        return Token::None;
      }
      if (!binary && b == CR) state = State::Cr;
      byte = b;
      return Token::Data;
    case State::Iac:
      switch (b) {
        case IAC:
          state = State::Data;
          byte = IAC;
          return Token::Data;
        case WILL:
        case WONT:
        case DO:
        case DONT:
          verb = b;
          state = State::Verb;
          return Token::None;
        case SB:
          state = State::SbOption;
          sbLength = 0;
          sbCut = false;
          return Token::None;
        default:
          verb = b;
          state = State::Data;
          return Token::Command;
      }
    case State::Verb:
      option = b;
      state = State::Data;
      return Token::Option;
    case State::SbOption:
      option = b;
      state = State::Sb;
      return Token::None;
    case State::Sb:
      if (b == IAC) {
        state = State::SbIac;
        return Token::None;
      }
      break;
    case State::SbIac:
      if (b == SE) {
        state = State::Data;
        return Token::Subneg;
      }
      if (b != IAC) {
        // IAC and anything but SE or IAC inside a subnegotiation: the peer broke it
        // off. The subnegotiation is dropped and the command taken as it stands.
        state = State::Iac;
        // One level deep at most: state is now Iac, whose branch does not call Feed.
        return Feed(b);
      }
      state = State::Sb;
      break;
  }
  // A byte of a subnegotiation's payload.
  if (sbLength < sb.size()) {
    sb[sbLength++] = b;
  } else {
    // sbLength stays at 64 here, so later reads of sb stay in range while the scan for IAC SE goes
    // on.
    sbCut = true;
  }
  return Token::None;
}

bool SplitComPort(const Decoder &d, ComPort &out) {
  if (d.option != OPT_COMPORT || d.sbLength == 0) return false;
  out.command = d.sb[0];
  // Points into the decoder's own buffer, which the next subnegotiation overwrites.
  out.value = d.sb.data() + 1;
  out.length = d.sbLength - 1;
  return true;
}

bool ValueU32(const ComPort &c, uint32_t &out) {
  if (c.length < 4) return false;
  // Bytes 0, 0, 37, 128 give 9600. The widening comes before the shift because a uint8_t promotes
  // to int, where a top byte of 128 or more would run into the sign bit.
  out = uint32_t{c.value[0]} << 24 | uint32_t{c.value[1]} << 16 | uint32_t{c.value[2]} << 8 |
        uint32_t{c.value[3]};
  return true;
}

bool ValueU8(const ComPort &c, uint8_t &out) {
  if (c.length < 1) return false;
  out = c.value[0];
  return true;
}

namespace {

// One direction of one option. yes/no are the verbs we send for it (WILL/WONT for our
// side, DO/DONT for the peer's).
void Request(Negotiation::Side &s, Bytes &out, uint8_t yes, uint8_t option) {
  // Set even when nothing is sent, because Enable turns down an option without it.
  s.accept = true;
  if (s.on || s.asked) return;
  s.asked = true;
  s.refused = false;
  AppendOption(out, yes, option);
}

void Enable(Negotiation::Side &s, Bytes &out, uint8_t yes, uint8_t no, uint8_t option) {
  if (s.on) return;
  if (!s.accept) {
    AppendOption(out, no, option);
    return;
  }
  s.on = true;
  s.refused = false;
  // The peer's yes to our own request needs no answer.
  if (s.asked) {
    s.asked = false;
  } else {
    AppendOption(out, yes, option);
  }
}

void Disable(Negotiation::Side &s, Bytes &out, uint8_t no, uint8_t option) {
  if (s.asked) {
    s.asked = false;
    s.on = false;
    // Marks only a no to our own request; a peer that later turns off a running option leaves
    // refused as it was.
    s.refused = true;
    return;
  }
  if (!s.on) return;
  s.on = false;
  AppendOption(out, no, option);
}

}  // namespace

void Negotiation::RequestLocal(Bytes &out, uint8_t option) {
  Request(local[option], out, WILL, option);
}

void Negotiation::RequestRemote(Bytes &out, uint8_t option) {
  Request(remote[option], out, DO, option);
}

void Negotiation::Receive(Bytes &out, uint8_t verb, uint8_t option) {
  switch (verb) {
    // The peer's WILL speaks of its own side, hence remote, and is answered with our DO or DONT.
    case WILL: Enable(remote[option], out, DO, DONT, option); break;
    case WONT: Disable(remote[option], out, DONT, option); break;
    case DO: Enable(local[option], out, WILL, WONT, option); break;
    case DONT: Disable(local[option], out, WONT, option); break;
    default: break;
  }
}

uint8_t ParityToWire(uint8_t dcbParity) {
  return dcbParity <= 4 ? static_cast<uint8_t>(dcbParity + 1) : 0;
}

bool ParityFromWire(uint8_t wire, uint8_t &dcbParity) {
  if (wire < PARITY_NONE || wire > PARITY_SPACE) return false;
  dcbParity = static_cast<uint8_t>(wire - 1);
  return true;
}

uint8_t StopBitsToWire(uint8_t dcbStopBits) {
  // No fixed offset works: one and a half is 1 in the DCB but 3 on the wire, while two is 2 in
  // both.
  switch (dcbStopBits) {
    case 0: return STOPSIZE_1;
    case 1: return STOPSIZE_15;
    case 2: return STOPSIZE_2;
    default: return 0;
  }
}

bool StopBitsFromWire(uint8_t wire, uint8_t &dcbStopBits) {
  switch (wire) {
    case STOPSIZE_1: dcbStopBits = 0; return true;
    case STOPSIZE_15: dcbStopBits = 1; return true;
    case STOPSIZE_2: dcbStopBits = 2; return true;
    default: return false;
  }
}

}  // namespace rfc2217
