// The simulated register multiplexer: eight channels, each with a register behind it,
// reached from the host by frames (support/ramka.h), independent of how bytes reach
// it. The device behind the port map (muxdevice.h) feeds it the host's bytes and
// carries its answer frames back.
//
// It checks every frame it receives: header, encoding, CRC, flags, counts and record
// length. A command frame goes to its channel's register as escape, command and data
// (the data only once the register acknowledged the command when the frame says they
// follow an acknowledged command), and everything the register answers comes back in
// one answer frame with status 0. The statuses it gives on its own:
//   1     the frame arrived damaged (CRC, encoding, a byte with a line error): send
//         it again
//   2     the frame is sound but wrong (flags, counts, record length, unknown control
//         code, control data of the wrong size, nothing to continue)
//   6     the register did not answer (no register on the channel, or silent)
//   0x10  a password is wanted: control frame 3 with the password first
//   8     first part of an answer too long for one frame; control frame 8 fetches the
//         rest
// A command frame is wrong (status 2) also when its no-status mark does not fit the
// command (0xE5, 0x9A, 0x72, 0x31, 0xF9, 0x11, 0xFC always have it, 0xA0 for register
// types below 0x74, no other command), or its record length does not fit the command
// (for 0xA1 with data byte 0x02 or 0x82: 33 for register types 0x75 and 0x76, else
// 30), as the register's type on the channel says; a channel whose type is not known
// (0) takes either.
// Control frames: 1 the text (12 bytes, zero-padded), 2 a new password (8 bytes),
// 3 the password, 4 and 5 the link word (2 bytes, recorded), 6 the last answer again,
// 7 a control byte (recorded), 8 the second part of a two-part answer.
//
// Thread-safe: the line side runs on the port's worker, the test side on the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/ramka.h"

namespace sim {

constexpr int MuxChannels = 8;
constexpr uint32_t MuxSpeed = 19200;
constexpr int MuxTextLength = 12;
constexpr int MuxPasswordLength = 8;
// Data bytes of one answer frame at most: a body of 219 less length, status and CRC.
constexpr int MuxMostAnswerData = NajdluzszeCialo - 4;

// The register behind a channel: takes one byte from the multiplexer and gives back
// the bytes the register answers to it.
using MuxRegister = std::function<std::vector<uint8_t>(uint8_t byte)>;

enum class MuxFaultKind : uint8_t {
  DamagedCrc,  // the answer frame goes out with its CRC damaged
  Silence,     // the frame from the host gets no answer
  Garbage,     // Fault::bytes go out before the answer frame's header
  Truncated,   // only the first Fault::keep bytes of the answer frame go out
  Status,      // a command frame is answered with Fault::status and no data
  TwoParts,    // a command's answer goes in two frames: status 8 and the first
               // Fault::keep data bytes, then on control frame 8 the rest with
               // Fault::status (0 or 8); control frame 1's text likewise
  Stray,       // Fault::bytes go out at once, while the register still thinks, before
               // the answer frame (noise on the line); with Garbage they come with it
  Late,        // the answer frame goes out Fault::delay late (after the host gave
               // up on it, when the delay is long)
  ControlStatus,  // a control frame (of code Fault::code, 0: any) is answered with
                  // Fault::status and no data
};

struct MuxFault {
  MuxFaultKind kind;
  int times = 1;  // how many frames it strikes; -1 for ever
  uint8_t status = 0;
  int keep = 0;
  std::vector<uint8_t> bytes = {};
  std::chrono::milliseconds delay{0};
  uint8_t code = 0;
};

// When the bytes of one HostByte call go out: the first `stray` at once, the rest once
// the register behind the channel has thought and answered (its think time and its
// bytes' wire time, which the device adds) and `late` on top.
struct MuxTiming {
  size_t stray = 0;
  std::chrono::milliseconds late{0};
};

// One frame as it went over the line, decoded where it could be.
struct MuxFrame {
  bool fromHost = false;
  std::vector<uint8_t> raw;  // header included; garbage before it not
  bool sound = false;        // encoding and CRC good
  // Decoded fields. Host frames: flags, counts, record length, command (0 for a
  // control frame), control code (0 for a command frame), data. Answer frames: status
  // and data.
  uint8_t flags = 0, answerCount = 0, replyCount = 0, recordLength = 0;
  uint8_t command = 0, code = 0, status = 0;
  std::vector<uint8_t> data = {};

  static MuxFrame Of(bool fromHost, std::vector<uint8_t> raw) {
    MuxFrame f;
    f.fromHost = fromHost;
    f.raw = std::move(raw);
    return f;
  }
  bool IsControl(uint8_t c) const { return fromHost && code == c; }
};

// The record length a register's answer to a command has (0: none), as a multiplexer
// must be told it; for 0xA1 with data byte 0x02 or 0x82 both 30 and 33 are right (the
// register's type decides).
uint8_t MuxRecordLength(uint8_t command, uint8_t answerCount, uint8_t dataCount, uint8_t replyCount,
                        const std::vector<uint8_t> &data, bool &either30or33);
// Whether a command's first reply byte is no status, for a register of `type`; for 0xA0
// with type 0 (not known) either is right (`either`).
bool MuxNoStatus(uint8_t command, uint8_t type, bool &either);

class Multiplexer {
 public:
  Multiplexer();

  // Setting up.
  // Channel 1 ... 8; null: none. `type`: the register's type byte, which the checks of
  // the no-status mark and of 0xA1's record length go by; 0: not known.
  void SetRegister(int channel, MuxRegister reg, uint8_t type = 0);
  void SetText(const std::string &text);           // at most 12 characters are sent
  void SetPassword(const std::string &password);   // 8 characters
  std::string Password() const;
  // Command frames are answered with status 0x10 until control frame 3 brings the
  // password.
  void RequirePassword(bool on);
  void Inject(const MuxFault &fault);
  void ClearFaults();

  // Line side: one byte from the host (lineError: it arrived damaged). Returns the
  // bytes to send back: nothing until a frame is complete.
  // With `timing`, when they go out.
  std::vector<uint8_t> HostByte(uint8_t byte, bool lineError, MuxTiming *timing = nullptr);
  // A pause in the host's bytes long enough to end a half frame.
  void Pause();

  // What happened.
  std::vector<MuxFrame> Frames() const;
  void ClearFrames();
  std::vector<uint16_t> Words() const;         // link words of control frames 4 and 5
  std::vector<uint8_t> ControlBytes() const;   // bytes of control frame 7

 private:
  void Frame(std::vector<uint8_t> &out);
  // The answer to a sound host frame: its status and data.
  void Command(const MuxFrame &f, std::vector<uint8_t> &out);
  void Control(const MuxFrame &f, std::vector<uint8_t> &out);
  // Builds an answer frame, remembers it for control frame 6 and sends it.
  void Answer(uint8_t status, const std::vector<uint8_t> &data, std::vector<uint8_t> &out);
  // Sends a built answer frame with the faults armed for answers.
  void Emit(const std::vector<uint8_t> &frame, std::vector<uint8_t> &out);
  std::optional<MuxFault> Strike(MuxFaultKind kind);

  mutable std::mutex mutex_;
  MuxRegister registers_[MuxChannels];
  uint8_t types_[MuxChannels] = {};
  MuxTiming *timing_ = nullptr;
  std::string text_ = "MORVIDT MUX8";
  std::string password_ = "00000000";
  bool passwordWanted_ = false;
  std::vector<MuxFault> faults_;

  TOdbiorRamki receiver_{};
  bool damaged_ = false;
  std::vector<uint8_t> lastAnswer_;
  std::optional<std::pair<uint8_t, std::vector<uint8_t>>> secondPart_;

  std::vector<MuxFrame> frames_;
  std::vector<uint16_t> words_;
  std::vector<uint8_t> controlBytes_;
};

}  // namespace sim
