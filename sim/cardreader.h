// The simulated card reader: its protocol, its card and its modem-line loop-back,
// independent of how bytes reach it. The device behind the port map (readerdevice.h)
// feeds it the bytes the host writes and carries its replies back.
//
// The protocol, as the reader sees it (H host, R reader; a command byte travels with
// odd parity, a data byte with even parity, and the reader answers with the parity of
// the byte it answers):
//   status       H 0x01; R status byte
//   block read   H 0x04; R ACK; H low, high, 0x1E; R ACK; 30 times: H 0x05; R byte
//                (or R ACK, byte: the acknowledging variant, a setting of the reader)
//   block write  H 0x02; R ACK; H low, high, 0x1E; R ACK; H 30 bytes; R ACK
// The address on the wire is the card address + 60, low byte first; blocks start at
// card addresses 1 to 931 and the card holds addresses 1 to 960.
//
// A byte with the parity of the other kind, with no parity, at another speed or with
// another character size is a line error to the reader: it is not answered and the
// exchange under way is dropped, so that the host's next command starts afresh. A
// command byte other than 0x05 during a block read drops the read and is served, and
// so is any byte after a pause longer than the reader waits within an exchange.
//
// A reader whose card lives in an image file follows the file as a card slot: taking
// the file away (rm, mv) takes the card out, and putting a file there (mv, cp) puts
// that card in. The reader looks at each status request and block command: with no
// file it answers as with no card; a file other than the one it last loaded or saved
// (another inode, size or modification time) is a card taken out and another put in,
// so one status request still finds the slot empty before the new card is read in,
// as no hand swaps two cards faster than that. A file that is not a card image is a
// card of the wrong type.
//
// Thread-safe: the line side runs on the port's worker, the test side on the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/simdevice.h"
#include "sim/cardimage.h"

namespace sim {

// Parity codes as the line settings give them (those of the Windows DCB).
constexpr uint8_t NoParity = 0;
constexpr uint8_t OddParity = 1;
constexpr uint8_t EvenParity = 2;
constexpr uint8_t MarkParity = 3;
constexpr uint8_t SpaceParity = 4;

constexpr uint8_t StatusRequestByte = 0x01;
constexpr uint8_t WriteBlockByte = 0x02;
constexpr uint8_t ReadBlockByte = 0x04;
constexpr uint8_t NextByteByte = 0x05;
constexpr uint8_t AckByte = 0x06;
constexpr uint8_t NakByte = 0x15;

constexpr int BlockSize = 30;
constexpr int HighestBlockStart = CardSize - BlockSize + 1;  // 931
constexpr int WireAddressOffset = 60;
constexpr uint32_t ReaderSpeed = 19200;

// Status byte bits: 0 card present, 1 and 2 card of the right type, 3 card accessible.
constexpr uint8_t CardPresentBit = 0x01;
constexpr uint8_t WrongTypeBit = 0x02;  // clear: a card of the wrong type
constexpr uint8_t DefaultStatus = 0x0F;

// How the reader answers each 0x05 of a block read: with the byte alone (the variant
// the card editor reads with) or with ACK and then the byte.
enum class ReadVariant : uint8_t { ByteAlone, AckThenByte };

// The points of a conversation at which the reader answers.
enum class Step : uint8_t {
  Status,       // the status byte
  Command,      // ACK to 0x02 or 0x04
  Address,      // ACK to the address and length
  Data,         // ACK to the 30 bytes written
  ByteRequest,  // the answer to one 0x05
};

enum class FaultKind : uint8_t {
  Silence,    // no answer at all
  Nak,        // NAK in place of the answer
  WrongByte,  // Fault::byte in place of the answer
  LineError,  // the answer's first byte arrives damaged (a parity error to the host)
  HoldCts,    // the answer goes out, then CTS drops (a busy reader) until RTS next changes
  // The answer arrives sound and a parity error is reported just behind its last
  // byte, as a network serial server reports one after the character it tells of.
  LateLineError,
};

struct Fault {
  Step step;
  FaultKind kind;
  uint8_t byte = 0;  // WrongByte: what the reader sends
  int index = -1;    // ByteRequest: which of the 30 requests (0 to 29); -1 every one
  int times = -1;    // how often it strikes; -1 for ever
};

// One byte of the conversation. Host bytes carry the parity they were written with;
// reader bytes the parity they were sent with.
struct WireByte {
  bool fromHost;
  uint8_t value;
  uint8_t parity;
  bool lineError;  // host byte: the reader took it for a line error; reader byte: sent damaged

  bool operator==(const WireByte &) const = default;
};

// A byte the reader sends back: with the reader's speed and size and this parity;
// lineError: it arrives damaged (a parity error to the host).
struct Reply {
  uint8_t value;
  uint8_t parity;
  bool lineError;
  bool errorAfter = false;  // a line error without a character follows it
};

// The reader's own line settings when it sends with parity.
LineSettings ReaderSettings(uint8_t parity);

class CardReader {
 public:
  // A blank card (all bytes 0) held in memory.
  CardReader();

  // Keeps the card in the image file at path: loads it, or creates it with the card
  // held now when there is none. False when the file cannot be read or created or is
  // not a card image (it is then left alone); the reader then keeps its card in memory.
  // From then on the file is the card slot (above).
  bool UseImage(const std::string &path);
  std::string ImagePath() const;

  // Line side.
  std::vector<Reply> HostByte(uint8_t byte, const LineSettings &settings);
  // Drops the exchange under way (the host opened the port afresh).
  void Reset();
  void SetRts(bool on);
  void SetDtr(bool on);
  bool Cts() const;
  bool Ri() const;

  // Settings and faults.
  void SetStatus(uint8_t status);
  uint8_t Status() const;
  void SetReadVariant(ReadVariant variant);
  // Without the loop-back CTS and RI stay off, as with no reader on the port.
  void SetLoopback(bool on);
  // How long the reader waits for the next byte within an exchange before it drops it.
  void SetByteTimeout(std::chrono::milliseconds timeout);
  void Inject(const Fault &fault);
  void ClearFaults();
  // The card leaves the reader after the first n operations (status requests and block
  // commands): later status bytes lack bit 0 and block commands get NAK. -1: never.
  void RemoveCardAfter(int operations);
  // The reader's line goes away (a USB adapter pulled out, a network serial server's
  // connection lost) when the host has written the 30 bytes of a block after `stores`
  // blocks stored since: that block is not stored and not answered. Once; -1: never.
  void LoseLineAfterStores(int stores);
  // True once, right after the line went away as above: the device that carries the
  // reader's bytes cuts its line then.
  bool TakeLineLoss();
  // Every write to this card address stores the written byte XOR mask.
  void SetFaultyCell(int address, uint8_t mask);

  // The card, addressed 1 to 960.
  uint8_t Cell(int address) const;
  bool SetCell(int address, uint8_t value);
  CardMemory Card() const;
  // False when the card kept in an image file could not be saved.
  bool SetCard(const CardMemory &card);

  std::vector<WireByte> Conversation() const;
  void ClearConversation();

 private:
  enum class State : uint8_t { Idle, Address, ReadData, WriteData };

  // What tells one image file from another: a new card in the slot.
  struct ImageId {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, modified = 0;  // modification time in nanoseconds
    bool operator==(const ImageId &) const = default;
  };
  // The card slot's state now, from the image file (see above).
  void FollowImage();
  // Remembers the image file as it is now as the card in the slot.
  void NoteImage();

  void Command(uint8_t byte, uint8_t parity, std::vector<Reply> &out);
  void AddressByte(uint8_t byte, uint8_t parity, std::vector<Reply> &out);
  void NextByte(uint8_t parity, std::vector<Reply> &out);
  void WriteByte(uint8_t byte, uint8_t parity, std::vector<Reply> &out);
  bool CardRemoved() const;
  bool CardAccessible() const;
  uint8_t StatusNow() const;
  bool StoreBlock();
  // The first fault still armed for step (and, for ByteRequest, the request's index).
  std::optional<Fault> Strike(Step step, int index);
  // Sends the normal answer at step, or what a fault puts in its place; true when the
  // normal answer went out whole, so that the exchange may go on.
  bool Answer(Step step, int index, std::vector<uint8_t> normal, uint8_t parity,
              std::vector<Reply> &out);
  bool Send(std::vector<uint8_t> bytes, std::optional<Fault> fault, uint8_t parity,
            std::vector<Reply> &out);

  mutable std::mutex mutex_;
  CardMemory card_{};
  std::string imagePath_;
  bool slotEmpty_ = false;    // the image file is gone: no card
  bool foreignCard_ = false;  // the image file is not a card image
  ImageId imageId_;
  uint8_t status_ = DefaultStatus;
  ReadVariant variant_ = ReadVariant::ByteAlone;
  bool loopback_ = true;
  bool rts_ = false;
  bool dtr_ = false;
  bool ctsHeld_ = false;
  std::vector<Fault> faults_;
  int removeAfter_ = -1;
  int operations_ = 0;
  int loseLineAfter_ = -1;  // stores still to go before the line goes away
  bool lineLost_ = false;
  std::vector<std::pair<int, uint8_t>> faultyCells_;
  std::vector<WireByte> conversation_;

  std::chrono::milliseconds byteTimeout_{500};
  std::chrono::steady_clock::time_point lastByte_{};
  State state_ = State::Idle;
  bool writing_ = false;
  uint8_t header_[3] = {};
  int received_ = 0;
  int blockStart_ = 0;
  uint8_t block_[BlockSize] = {};
};

}  // namespace sim
