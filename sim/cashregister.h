// The simulated cash register: its command set, its article table and texts, and its
// faults, as a byte-level model independent of how bytes reach it. Bytes from the host
// go in (HostByte); the bytes the register sends back come out, to be carried over a
// line at its pace (registerdevice.h: a port of its own; the simulated multiplexer:
// one register behind each channel).
//
// The conversation, as the register sees it (H host, R register):
//   H 0x1B (escape), command
//   R first answer: ACK (0x06) and the answer's bytes; for the status commands 0x9B,
//     0x94, 0x95, 0x96 the status byte alone; NAK (0x15) for a command it does not know
//   H data bytes, as many as the command takes
//   R reply: a status byte (0 success) and the reply's bytes; after a status other than
//     0 nothing more, except two bytes after status 122
// Bytes outside a command (anything but escape while idle) are ignored, and a command
// left unfinished for longer than the command time-out is dropped.
//
// Thread-safe: the line side runs on the port's thread, the test side on the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

constexpr uint8_t RegisterEscape = 0x1B;
constexpr uint8_t RegisterAck = 0x06;
constexpr uint8_t RegisterNak = 0x15;

// Reply statuses the register gives for article numbers.
constexpr uint8_t StatusNoRecord = 102;  // a number within the table without an article
constexpr uint8_t StatusPastEnd = 5;     // a number past the end of the table

// One article (PLU) record. The bytes of its 0xAC reply after the status (layout A):
// 0..18 name, 19 group, 20 dept, 21 rate, 22 unit, 23 flag, 24..29 amount (six bytes,
// low byte first), 30..33 code (low byte first), 34 flag2. The 0x03 replies of the
// other families are made from the same fields.
struct Article {
  std::string name;  // Windows-1250, up to 20 characters; padded with spaces
  uint8_t group = 1;
  uint8_t dept = 1;
  uint8_t rate = 0;
  uint8_t unit = 1;
  uint8_t flag = 0;
  uint64_t amount = 0;  // below 2^48
  uint32_t code = 0;
  uint8_t flag2 = 0;

  bool operator==(const Article &) const = default;
};

// A numbered text read with 0x9D: 40 characters, or 20 (`narrow`), padded with zero
// bytes.
struct RegisterText {
  std::string text;  // Windows-1250
  bool narrow = false;

  bool operator==(const RegisterText &) const = default;
};

// A command answered with fixed bytes, in place of what the register would answer.
struct CannedCommand {
  std::vector<uint8_t> answer;  // sent after the command byte
  uint8_t dataCount = 0;        // data bytes then awaited
  std::vector<uint8_t> reply;   // sent after the data

  bool operator==(const CannedCommand &) const = default;
};

// What the register is: plain data, loaded from a register file (registerfile.h).
struct RegisterData {
  uint8_t type = 0x16;
  uint8_t version = 1;
  uint8_t letter = 0;         // a character, 0 for none
  bool refuseFE = false;      // 0xFE gets NAK (older registers): 0xFF and 0x5B answer
  std::string identifier;     // the bytes of the 0x71 answer after ACK
  std::string number = "01";  // the two characters of the 0xC0 answer
  uint32_t speed = 9600;      // the register's line speed (8 data bits, no parity, 1 stop)
  uint32_t capacity = 0;      // article numbers 1 ... capacity belong to the table
  std::map<uint16_t, Article> articles;
  std::map<uint8_t, RegisterText> texts;
  std::map<uint8_t, uint8_t> statuses;  // 0x9B, 0x94, 0x95, 0x96; 0 when absent
  std::map<uint8_t, uint16_t> figures;  // 0x05, 0x15, 0x91; 0 when absent
  uint8_t reply04 = 1;                  // the reply length of 0x04: 1 or 3
  std::map<uint8_t, CannedCommand> canned;
  // How long the register thinks before the first byte of each phase of its answer:
  // the first answer (after the command byte) and the reply (after the data).
  std::chrono::milliseconds thinkAnswer{0};
  std::chrono::milliseconds thinkReply{0};
  // A register that contradicts itself in the search for its article count: probes
  // (0xE6, 0xAC) of these numbers find them present once, then past the end.
  std::map<uint16_t, int> fickle;

  bool operator==(const RegisterData &) const = default;
};

// The families of the 0x03 article reply, by type: 32 bytes for 0x75 and 0x76, 31 for
// 0x27, 0x39, 0x6D and 0x6E, 33 for the others.
uint8_t ArticleReplyLength03(uint8_t type);

// Faults, for tests. A fault strikes at one byte of the first answer or of the reply of
// a command (any command, or one), `times` times (-1 for ever).
enum class RegisterPhase : uint8_t { Answer, Reply };
enum class RegisterFaultKind : uint8_t {
  Silence,    // from this byte on, nothing more is sent; the command is dropped
  WrongByte,  // this byte is replaced by bytes[0]; the rest goes out as usual
  Replace,    // `bytes` go out in place of this byte and the rest; the command ends
  LineGone,   // from this byte on the register's line goes away (its adapter pulled
              // out, the network serial server's connection lost): TakeLineLoss
  // This byte arrives with a framing error, as over a noisy line, and as bytes[0] when
  // that is given; the rest goes out as usual.
  Damaged,
};

struct RegisterFault {
  RegisterPhase phase = RegisterPhase::Answer;
  int index = 0;  // 0: the phase's first byte
  RegisterFaultKind kind = RegisterFaultKind::Silence;
  std::vector<uint8_t> bytes;
  int command = -1;  // -1: any command
  int times = 1;
};

// One byte of the conversation.
struct RegisterWireByte {
  bool fromHost;
  uint8_t value;

  bool operator==(const RegisterWireByte &) const = default;
};

// One command the register took whole: the command byte and its data bytes.
struct RegisterCommand {
  uint8_t command;
  std::vector<uint8_t> data;

  bool operator==(const RegisterCommand &) const = default;
};

class CashRegister {
 public:
  CashRegister() = default;
  explicit CashRegister(RegisterData data) : data_(std::move(data)) {}

  // A byte from the host; returns the bytes the register sends back, in order. With
  // `pauses`, also how long the register thinks before each of them (its size that of
  // the bytes; the phase's think time before a phase's first byte, else 0).
  std::vector<uint8_t> HostByte(uint8_t byte, std::vector<std::chrono::milliseconds> *pauses = nullptr);
  // Which of the bytes the last HostByte returned go out damaged (Damaged faults).
  std::vector<size_t> DamagedBytes() const;
  // Drops the command under way (the host opened the port afresh).
  void Reset();

  RegisterData Data() const;
  uint32_t Speed() const;
  void SetData(RegisterData data);
  void SetArticle(uint16_t number, const Article &article);
  void SetCanned(uint8_t command, const CannedCommand &canned);

  void Inject(const RegisterFault &fault);
  void ClearFaults();
  // True once, right after a LineGone fault struck: the device that carries the
  // register's bytes cuts its line then.
  bool TakeLineLoss();
  // How long the register waits for the next byte of a command before it drops it.
  void SetCommandTimeout(std::chrono::milliseconds timeout);

  std::vector<RegisterWireByte> Conversation() const;
  std::vector<RegisterCommand> Commands() const;
  // Key codes pressed with 0xF9 (those whose second data byte was the complement).
  std::vector<uint8_t> Keys() const;
  void ClearConversation();

 private:
  enum class State : uint8_t { Idle, Command, Data };

  void Started(uint8_t command, std::vector<uint8_t> &out);
  void Finished(std::vector<uint8_t> &out);
  std::vector<uint8_t> FirstAnswer(uint8_t command, uint8_t &dataCount, bool &goOn) const;
  std::vector<uint8_t> Reply(uint8_t command, const std::vector<uint8_t> &data);
  std::vector<uint8_t> ArticleReply(uint8_t command, uint16_t number);
  // Sends bytes of one phase through the armed faults; false when the command ends.
  bool Emit(RegisterPhase phase, std::vector<uint8_t> bytes, std::vector<uint8_t> &out);

  mutable std::mutex mutex_;
  RegisterData data_;
  std::vector<RegisterFault> faults_;
  bool lineLost_ = false;
  std::vector<RegisterWireByte> conversation_;
  std::vector<RegisterCommand> commands_;
  std::vector<uint8_t> keys_;
  std::map<uint16_t, int> probed_;  // probes of the fickle numbers so far
  std::vector<std::chrono::milliseconds> *pauses_ = nullptr;
  std::vector<size_t> damaged_;

  std::chrono::milliseconds commandTimeout_{2000};
  std::chrono::steady_clock::time_point lastByte_{};
  State state_ = State::Idle;
  uint8_t command_ = 0;
  uint8_t dataCount_ = 0;
  std::vector<uint8_t> received_;
};

}  // namespace sim
