// The Telnet protocol (RFC 854, 855) with its Com Port Control Option (RFC 2217), as
// plain functions over byte buffers: encoding data and commands, decoding a received
// stream into data bytes and commands, and option negotiation. Both ends use it: the
// rfc2217:// port backend as client, the simulator server as access server.
//
// Nothing here does I/O or keeps time; a caller feeds received bytes to a Decoder and
// sends what the Append functions put into its output buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rfc2217 {

using Bytes = std::vector<uint8_t>;

// Telnet commands (RFC 854).
constexpr uint8_t IAC = 255;
constexpr uint8_t DONT = 254;
constexpr uint8_t DO = 253;
constexpr uint8_t WONT = 252;
constexpr uint8_t WILL = 251;
constexpr uint8_t SB = 250;
constexpr uint8_t GA = 249;
constexpr uint8_t NOP = 241;
constexpr uint8_t SE = 240;

// Telnet options this system speaks of.
constexpr uint8_t OPT_BINARY = 0;    // RFC 856
constexpr uint8_t OPT_ECHO = 1;      // RFC 857
constexpr uint8_t OPT_SGA = 3;       // RFC 858, suppress go-ahead
constexpr uint8_t OPT_COMPORT = 44;  // RFC 2217

// COM-PORT-OPTION commands as the client sends them; the access server answers with
// the same command plus SERVER_OFFSET.
constexpr uint8_t SIGNATURE = 0;
constexpr uint8_t SET_BAUDRATE = 1;
constexpr uint8_t SET_DATASIZE = 2;
constexpr uint8_t SET_PARITY = 3;
constexpr uint8_t SET_STOPSIZE = 4;
constexpr uint8_t SET_CONTROL = 5;
constexpr uint8_t NOTIFY_LINESTATE = 6;
constexpr uint8_t NOTIFY_MODEMSTATE = 7;
constexpr uint8_t FLOWCONTROL_SUSPEND = 8;
constexpr uint8_t FLOWCONTROL_RESUME = 9;
constexpr uint8_t SET_LINESTATE_MASK = 10;
constexpr uint8_t SET_MODEMSTATE_MASK = 11;
constexpr uint8_t PURGE_DATA = 12;
constexpr uint8_t SERVER_OFFSET = 100;

// SET-PARITY values (0 asks for the current one).
constexpr uint8_t PARITY_NONE = 1;
constexpr uint8_t PARITY_ODD = 2;
constexpr uint8_t PARITY_EVEN = 3;
constexpr uint8_t PARITY_MARK = 4;
constexpr uint8_t PARITY_SPACE = 5;

// SET-STOPSIZE values (0 asks for the current one).
constexpr uint8_t STOPSIZE_1 = 1;
constexpr uint8_t STOPSIZE_2 = 2;
constexpr uint8_t STOPSIZE_15 = 3;

// SET-CONTROL values.
constexpr uint8_t CONTROL_FLOW_REQUEST = 0;
constexpr uint8_t CONTROL_FLOW_NONE = 1;
constexpr uint8_t CONTROL_FLOW_XONXOFF = 2;
constexpr uint8_t CONTROL_FLOW_HARDWARE = 3;
constexpr uint8_t CONTROL_BREAK_REQUEST = 4;
constexpr uint8_t CONTROL_BREAK_ON = 5;
constexpr uint8_t CONTROL_BREAK_OFF = 6;
constexpr uint8_t CONTROL_DTR_REQUEST = 7;
constexpr uint8_t CONTROL_DTR_ON = 8;
constexpr uint8_t CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_RTS_REQUEST = 10;
constexpr uint8_t CONTROL_RTS_ON = 11;
constexpr uint8_t CONTROL_RTS_OFF = 12;
constexpr uint8_t CONTROL_INFLOW_REQUEST = 13;
constexpr uint8_t CONTROL_INFLOW_NONE = 14;
constexpr uint8_t CONTROL_INFLOW_XONXOFF = 15;
constexpr uint8_t CONTROL_INFLOW_HARDWARE = 16;

// NOTIFY-LINESTATE bits.
constexpr uint8_t LINE_TIMEOUT = 0x80;
constexpr uint8_t LINE_TSRE = 0x40;  // transfer shift register empty
constexpr uint8_t LINE_THRE = 0x20;  // transfer holding register empty
constexpr uint8_t LINE_BREAK = 0x10;
constexpr uint8_t LINE_FRAMING = 0x08;
constexpr uint8_t LINE_PARITY = 0x04;
constexpr uint8_t LINE_OVERRUN = 0x02;
constexpr uint8_t LINE_DATA_READY = 0x01;

// NOTIFY-MODEMSTATE bits. The upper four have the positions of the Windows MS_ bits.
constexpr uint8_t MODEM_DCD = 0x80;
constexpr uint8_t MODEM_RI = 0x40;
constexpr uint8_t MODEM_DSR = 0x20;
constexpr uint8_t MODEM_CTS = 0x10;
constexpr uint8_t MODEM_DELTA_DCD = 0x08;
constexpr uint8_t MODEM_RI_TRAILING = 0x04;
constexpr uint8_t MODEM_DELTA_DSR = 0x02;
constexpr uint8_t MODEM_DELTA_CTS = 0x01;

// PURGE-DATA values: the access server's receive buffer (data from the device not yet
// sent to the client), its transmit buffer, or both.
constexpr uint8_t PURGE_RECEIVE = 1;
constexpr uint8_t PURGE_TRANSMIT = 2;
constexpr uint8_t PURGE_BOTH = 3;

// ---- Encoding -------------------------------------------------------------------

// Data bytes: every 255 doubled. Unless binary transmission is in force on this side,
// a CR goes as CR NUL, as network virtual terminal text requires (a CR LF pair is
// not special: LF follows CR unchanged).
void AppendData(Bytes &out, const uint8_t *data, size_t n, bool binary = true);

// IAC verb option, verb one of WILL, WONT, DO, DONT.
void AppendOption(Bytes &out, uint8_t verb, uint8_t option);

// IAC SB COM-PORT-OPTION command value... IAC SE, with 255 in the value doubled.
void AppendComPort(Bytes &out, uint8_t command, const uint8_t *value, size_t n);
// The same with a one-byte value.
void AppendComPort(Bytes &out, uint8_t command, uint8_t value);
// SET-BAUDRATE (or its answer): the speed as four bytes, most significant first.
void AppendBaudrate(Bytes &out, uint8_t command, uint32_t baud);

// ---- Decoding -------------------------------------------------------------------

// What one received byte completed.
enum class Token : uint8_t {
  None,     // nothing yet (inside a command, or a dropped byte)
  Data,     // a data byte: Decoder::byte
  Option,   // IAC verb option: Decoder::verb, Decoder::option
  Command,  // another IAC command (NOP, GA, BRK...): Decoder::verb
  Subneg,   // IAC SB option ... IAC SE: Decoder::option, payload in Decoder::sb
};

// Subnegotiations longer than this are cut (the rest is dropped, the end still found);
// every COM-PORT-OPTION payload fits with room to spare, a SIGNATURE text is cut.
constexpr size_t MaxSubneg = 64;

struct Decoder {
  enum class State : uint8_t { Data, Cr, Iac, Verb, SbOption, Sb, SbIac };

  State state = State::Data;
  bool binary = true;  // the peer sends in binary: a CR is taken as it is
  uint8_t byte = 0;
  uint8_t verb = 0;
  uint8_t option = 0;
  std::array<uint8_t, MaxSubneg> sb{};
  size_t sbLength = 0;
  bool sbCut = false;  // the last subnegotiation was longer than MaxSubneg

  // Feeds one received byte.
  Token Feed(uint8_t b);
};

// A received COM-PORT-OPTION subnegotiation split up: sb[0] is the command, the rest
// its value. False when the payload is empty.
struct ComPort {
  uint8_t command;
  const uint8_t *value;
  size_t length;
};
bool SplitComPort(const Decoder &d, ComPort &out);
// The value as a big-endian number of its first 1 to 4 bytes; false when too short.
bool ValueU32(const ComPort &c, uint32_t &out);
bool ValueU8(const ComPort &c, uint8_t &out);

// ---- Option negotiation ---------------------------------------------------------

// Telnet option negotiation for both directions of every option, with the rules of
// RFC 854 that keep it from looping: a request is answered only when it changes the
// state, and an answer to our own request is not answered again. Which options this
// end accepts is set in local (we do it) and remote (the peer does it).
struct Negotiation {
  struct Side {
    bool accept = false;   // we agree to it being on
    bool on = false;
    bool asked = false;    // we asked and have not yet heard back
    bool refused = false;  // the last answer to our request was no
  };
  std::array<Side, 256> local{};   // "we WILL option"
  std::array<Side, 256> remote{};  // "peer WILL option" (we DO)

  // Asks to turn an option on: IAC WILL (local) or IAC DO (remote); also sets accept.
  void RequestLocal(Bytes &out, uint8_t option);
  void RequestRemote(Bytes &out, uint8_t option);

  // Handles a received IAC verb option and appends any answer.
  void Receive(Bytes &out, uint8_t verb, uint8_t option);
};

// ---- Mapping to the Windows line settings ---------------------------------------

// DCB parity codes (0 none, 1 odd, 2 even, 3 mark, 4 space) and SET-PARITY values;
// 0 for a code that has none.
uint8_t ParityToWire(uint8_t dcbParity);
// SET-PARITY value to DCB code; false for an unknown value.
bool ParityFromWire(uint8_t wire, uint8_t &dcbParity);
// DCB stop-bit codes (0 one, 1 one and a half, 2 two) and SET-STOPSIZE values.
uint8_t StopBitsToWire(uint8_t dcbStopBits);
bool StopBitsFromWire(uint8_t wire, uint8_t &dcbStopBits);

}  // namespace rfc2217
