/*
 * Plays the card reader's end of the serial line: each host byte enters through HostByte, moves a
 * small state machine (command, three-byte address, then block data) and yields the replies to put
 * back on the wire. The parity of each byte, not only its value, decides whether it fits the
 * current state. Replies pass through Send, where injected faults bend them and the conversation
 * log is kept. The card lives in memory and, once UseImage has succeeded, follows its image file,
 * so replacing or removing that file acts as handling the card. Public methods lock mutex_; the
 * private helpers expect it to be held already.
 */
#include "sim/cardreader.h"

#include <sys/stat.h>

#include <bit>
#include <optional>
#include <utility>

namespace sim {

namespace {

// The parity bit that makes the count of ones odd or even.
int OddBit(uint8_t b) { return std::popcount(b) % 2 == 0 ? 1 : 0; }
// The complement of OddBit: 0x41 has two ones, so its odd bit is 1 and its even bit 0. A known
// wire bit therefore matches exactly one of the two.
int EvenBit(uint8_t b) { return std::popcount(b) % 2; }

// The parity bit on the wire for a byte sent with a parity code; -1 for none.
int WireParityBit(uint8_t b, uint8_t parity) {
  switch (parity) {
    case OddParity: return OddBit(b);
    case EvenParity: return EvenBit(b);
    case MarkParity: return 1;
    case SpaceParity: return 0;
    default: return -1;
  }
}

}  // namespace

CardReader::CardReader() = default;

// On false the path, the card and the slot are all as they were. With no file at path, the card
// now in memory becomes the new image.
bool CardReader::UseImage(const std::string &path) {
  std::lock_guard lock(mutex_);
  CardMemory loaded{};
  switch (LoadCardImage(path, loaded)) {
    case ImageLoad::Loaded:
      card_ = loaded;
      break;
    case ImageLoad::Missing:
      if (!SaveCardImage(path, card_)) return false;
      break;
    case ImageLoad::Damaged:
    case ImageLoad::Unreadable:
      return false;
  }
  imagePath_ = path;
  slotEmpty_ = false;
  foreignCard_ = false;
  NoteImage();
  return true;
}

// Takes the file's identity: device, inode, size and modification time together reveal both a
// replaced file and one rewritten in place. A failed stat leaves the empty identity, which
// FollowImage reads as no card.
void CardReader::NoteImage() {
  struct stat st {};
  if (stat(imagePath_.c_str(), &st) != 0) {
    imageId_ = {};
    return;
  }
  // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005.
  imageId_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
              static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Brings the slot in line with the image file before a command or a store. A vanished file empties
// the slot; when a file is there again, the next call loads it.
void CardReader::FollowImage() {
  if (imagePath_.empty()) return;
  const ImageId before = imageId_;
  NoteImage();
  if (imageId_.size < 0) {
    slotEmpty_ = true;
    return;
  }
  if (!slotEmpty_ && imageId_ == before) return;
  if (!slotEmpty_) {
    // Another file in the slot: the card was swapped. This request finds the slot
    // empty; the next one reads the new card in.
    slotEmpty_ = true;
    // slotEmpty_ is what makes the next call skip both comparisons and go on to the load.
    imageId_ = {};
    return;
  }
  CardMemory loaded{};
  switch (LoadCardImage(imagePath_, loaded)) {
    case ImageLoad::Loaded:
      card_ = loaded;
      foreignCard_ = false;
      break;
    case ImageLoad::Missing:
      imageId_ = {};
      return;
    case ImageLoad::Damaged:
    case ImageLoad::Unreadable:
      // A file of the wrong size or one that cannot be read counts as a card of the wrong kind,
      // not as an empty slot; card_ keeps its former bytes but is not accessible.
      foreignCard_ = true;
      break;
  }
  slotEmpty_ = false;
}

std::string CardReader::ImagePath() const {
  std::lock_guard lock(mutex_);
  return imagePath_;
}

LineSettings ReaderSettings(uint8_t parity) { return {ReaderSpeed, parity, 8, 0}; }

std::vector<Reply> CardReader::HostByte(uint8_t byte, const LineSettings &settings) {
  std::lock_guard lock(mutex_);
  std::vector<Reply> out;
  auto now = std::chrono::steady_clock::now();
  // A pause longer than byteTimeout_ abandons a half-finished exchange, so the byte after it is
  // judged as a command.
  if (now - lastByte_ > byteTimeout_) state_ = State::Idle;
  lastByte_ = now;
  uint8_t parity = settings.parity;
  // The parity bit tells a command byte from a data byte, provided the character
  // arrived whole at the reader's own speed and size.
  bool framed = settings.baudRate == ReaderSpeed && settings.dataBits == 8;
  // Without a parity bit, or at another speed or size, bit is -1 and the byte is neither command
  // nor data.
  int bit = framed ? WireParityBit(byte, parity) : -1;
  bool command = bit >= 0 && bit == OddBit(byte);
  bool data = bit >= 0 && bit == EvenBit(byte);
  // While a block is being read the host asks for each byte with a command byte; address and block
  // bytes must come as data.
  bool wantCommand = state_ == State::Idle || state_ == State::ReadData;
  // A byte of the wrong kind gets no reply at all: it is logged as damaged and the exchange starts
  // over.
  if (wantCommand ? !command : !data) {
    conversation_.push_back({true, byte, parity, true});
    state_ = State::Idle;
    return out;
  }
  conversation_.push_back({true, byte, parity, false});
  // The reply carries the parity of the kind of byte it answers, even when the host sent that byte
  // with mark or space parity.
  uint8_t answerParity = command ? OddParity : EvenParity;
  switch (state_) {
    case State::Idle:
      Command(byte, answerParity, out);
      break;
    case State::Address:
      AddressByte(byte, answerParity, out);
      break;
    case State::ReadData:
      if (byte == NextByteByte) {
        NextByte(answerParity, out);
      } else {
        // Any other command byte drops the rest of the block and is carried out at once as a new
        // command.
        state_ = State::Idle;
        Command(byte, answerParity, out);
      }
      break;
    case State::WriteData:
      WriteByte(byte, answerParity, out);
      break;
  }
  return out;
}

void CardReader::Reset() {
  std::lock_guard lock(mutex_);
  state_ = State::Idle;
}

void CardReader::Command(uint8_t byte, uint8_t parity, std::vector<Reply> &out) {
  switch (byte) {
    case StatusRequestByte:
      FollowImage();
      // Counted before the card is looked at: after RemoveCardAfter(2) two commands still find the
      // card and the third does not.
      ++operations_;
      Answer(Step::Status, -1, {StatusNow()}, parity, out);
      break;
    case WriteBlockByte:
    case ReadBlockByte:
      FollowImage();
      ++operations_;
      if (!CardAccessible()) {
        Answer(Step::Command, -1, {NakByte}, parity, out);
        break;
      }
      writing_ = byte == WriteBlockByte;
      received_ = 0;
      // The address is awaited only if the acknowledgement went out as normal; after a fault that
      // replaced or damaged it the reader stays idle.
      if (Answer(Step::Command, -1, {AckByte}, parity, out)) state_ = State::Address;
      break;
    default:
      Send({NakByte}, std::nullopt, parity, out);  // not a command this reader knows
      break;
  }
}

// Collects the address, low byte first, and the block length. Bytes 0x34 and 0x12 make 0x1234,
// from which WireAddressOffset is taken to get a card address counted from 1.
void CardReader::AddressByte(uint8_t byte, uint8_t parity, std::vector<Reply> &out) {
  header_[received_++] = byte;
  if (received_ < 3) return;
  // Idle is set first, so a refused address or a spoilt answer ends the exchange without further
  // steps.
  state_ = State::Idle;
  int start = (header_[0] | header_[1] << 8) - WireAddressOffset;
  if (header_[2] != BlockSize || start < 1 || start > HighestBlockStart) {
    Answer(Step::Address, -1, {NakByte}, parity, out);
    return;
  }
  blockStart_ = start;
  // received_ now counts block bytes instead of header bytes.
  received_ = 0;
  if (Answer(Step::Address, -1, {AckByte}, parity, out)) {
    state_ = writing_ ? State::WriteData : State::ReadData;
  }
}

void CardReader::NextByte(uint8_t parity, std::vector<Reply> &out) {
  // The position moves on whatever becomes of the answer, so a request that a fault leaves
  // unanswered still uses up its byte.
  int index = received_++;
  uint8_t value = card_[static_cast<size_t>(blockStart_ - 1 + index)];
  if (variant_ == ReadVariant::AckThenByte) {
    Answer(Step::ByteRequest, index, {AckByte, value}, parity, out);
  } else {
    Answer(Step::ByteRequest, index, {value}, parity, out);
  }
  if (received_ == BlockSize) state_ = State::Idle;
}

// Stays silent until the block is complete, then stores it and answers once.
void CardReader::WriteByte(uint8_t byte, uint8_t parity, std::vector<Reply> &out) {
  block_[received_++] = byte;
  if (received_ < BlockSize) return;
  state_ = State::Idle;
  // Blocks stored count this down: after LoseLineAfterStores(2) two blocks are stored, and the
  // third is dropped unanswered with lineLost_ raised.
  if (loseLineAfter_ == 0) {
    loseLineAfter_ = -1;
    lineLost_ = true;
    return;
  }
  // The fault is drawn before storing because its kind decides whether the block is stored. A
  // damaged acknowledgement still follows a real store, so the host may see an error for a block
  // that was written.
  std::optional<Fault> fault = Strike(Step::Data, -1);
  // A reader that refuses the block or says nothing has not stored it.
  bool refused = fault && (fault->kind == FaultKind::Silence || fault->kind == FaultKind::Nak ||
                           fault->kind == FaultKind::WrongByte);
  if (!refused && !StoreBlock()) {
    Send({NakByte}, std::nullopt, parity, out);
    return;
  }
  Send({AckByte}, fault, parity, out);
}

bool CardReader::CardRemoved() const { return slotEmpty_ || (removeAfter_ >= 0 && operations_ > removeAfter_); }

bool CardReader::CardAccessible() const {
  // Every bit of DefaultStatus must be set; further bits in status_ do not matter.
  return !CardRemoved() && !foreignCard_ && (status_ & DefaultStatus) == DefaultStatus;
}

uint8_t CardReader::StatusNow() const {
  // The bit is cleared only in the reply; status_ keeps what SetStatus gave it. An absent card
  // takes precedence over a foreign one.
  if (CardRemoved()) return static_cast<uint8_t>(status_ & ~CardPresentBit);
  if (foreignCard_) return static_cast<uint8_t>(status_ & ~WrongTypeBit);
  return status_;
}

bool CardReader::StoreBlock() {
  // A card taken out (or swapped) in the middle of the block is not written; nor does
  // the save bring back an image that was taken away.
  FollowImage();
  if (CardRemoved() || foreignCard_) return false;
  CardMemory next = card_;
  for (int i = 0; i < BlockSize; ++i) {
    int address = blockStart_ + i;
    uint8_t value = block_[i];
    for (const auto &[cell, mask] : faultyCells_) {
      // The mask flips bits of the stored value: 0x41 with mask 0x01 is stored as 0x40. Several
      // entries for one cell all apply in turn.
      if (cell == address) value ^= mask;
    }
    next[static_cast<size_t>(address - 1)] = value;
  }
  // The card changes only once its image is safely on disk.
  if (!imagePath_.empty() && !SaveCardImage(imagePath_, next)) return false;
  card_ = next;
  // The save changed the file's identity; without noting it, the next FollowImage would take the
  // reader's own save for a swapped card.
  if (!imagePath_.empty()) NoteImage();
  if (loseLineAfter_ > 0) --loseLineAfter_;
  return true;
}

// Spends and returns the first fault, in order of injection, that fits the step. A positive times
// counts down to 0, after which the fault is passed over; a negative one never runs out. A
// negative index fits any byte request.
std::optional<Fault> CardReader::Strike(Step step, int index) {
  for (Fault &f : faults_) {
    if (f.step != step || f.times == 0) continue;
    if (step == Step::ByteRequest && f.index >= 0 && f.index != index) continue;
    if (f.times > 0) --f.times;
    return f;
  }
  return std::nullopt;
}

bool CardReader::Answer(Step step, int index, std::vector<uint8_t> normal, uint8_t parity,
                        std::vector<Reply> &out) {
  return Send(std::move(normal), Strike(step, index), parity, out);
}

// Returns true when the exchange may go on as if undisturbed, which holds for HoldCts and
// LateLineError because the bytes themselves arrive intact.
bool CardReader::Send(std::vector<uint8_t> bytes, std::optional<Fault> fault, uint8_t parity,
                      std::vector<Reply> &out) {
  bool asNormal = true;
  bool damaged = false;
  bool late = false;
  if (fault) {
    switch (fault->kind) {
      case FaultKind::Silence:
        bytes.clear();
        asNormal = false;
        break;
      case FaultKind::Nak:
        bytes = {NakByte};
        asNormal = false;
        break;
      case FaultKind::WrongByte:
        bytes = {fault->byte};
        asNormal = false;
        break;
      case FaultKind::LineError:
        // Only one damaged byte arrives, even where the normal answer is an acknowledgement
        // followed by a value.
        bytes.resize(1);
        damaged = true;
        asNormal = false;
        break;
      case FaultKind::HoldCts:
        ctsHeld_ = true;
        break;
      case FaultKind::LateLineError:
        late = true;
        break;
    }
  }
  for (uint8_t b : bytes) {
    out.push_back({b, parity, damaged});
    conversation_.push_back({false, b, parity, damaged});
  }
  if (late && !out.empty()) out.back().errorAfter = true;
  return asNormal;
}

void CardReader::SetRts(bool on) {
  std::lock_guard lock(mutex_);
  // Only a real change of RTS releases a held CTS; setting the same level again does not.
  if (on != rts_) ctsHeld_ = false;
  rts_ = on;
}

void CardReader::SetDtr(bool on) {
  std::lock_guard lock(mutex_);
  dtr_ = on;
}

bool CardReader::Cts() const {
  std::lock_guard lock(mutex_);
  return loopback_ && rts_ && !ctsHeld_;
}

bool CardReader::Ri() const {
  std::lock_guard lock(mutex_);
  return loopback_ && dtr_;
}

void CardReader::SetStatus(uint8_t status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

uint8_t CardReader::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void CardReader::SetReadVariant(ReadVariant variant) {
  std::lock_guard lock(mutex_);
  variant_ = variant;
}

void CardReader::SetLoopback(bool on) {
  std::lock_guard lock(mutex_);
  loopback_ = on;
}

void CardReader::SetByteTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  byteTimeout_ = timeout;
}

void CardReader::Inject(const Fault &fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

// Also disarms card removal, line loss and faulty cells, but leaves status_ and the card's
// contents alone.
void CardReader::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  faultyCells_.clear();
  removeAfter_ = -1;
  loseLineAfter_ = -1;
  lineLost_ = false;
  ctsHeld_ = false;
}

void CardReader::RemoveCardAfter(int operations) {
  std::lock_guard lock(mutex_);
  removeAfter_ = operations;
  operations_ = 0;
}

void CardReader::LoseLineAfterStores(int stores) {
  std::lock_guard lock(mutex_);
  loseLineAfter_ = stores;
  lineLost_ = false;
}

bool CardReader::TakeLineLoss() {
  // Reading clears the flag, so each loss is reported once.
  std::lock_guard lock(mutex_);
  return std::exchange(lineLost_, false);
}

void CardReader::SetFaultyCell(int address, uint8_t mask) {
  std::lock_guard lock(mutex_);
  faultyCells_.emplace_back(address, mask);
}

uint8_t CardReader::Cell(int address) const {
  std::lock_guard lock(mutex_);
  if (address < 1 || address > CardSize) return 0;
  return card_[static_cast<size_t>(address - 1)];
}

bool CardReader::SetCell(int address, uint8_t value) {
  // No lock is taken here, since Card and SetCard each take mutex_ themselves.
  CardMemory card = Card();
  if (address < 1 || address > CardSize) return false;
  card[static_cast<size_t>(address - 1)] = value;
  return SetCard(card);
}

CardMemory CardReader::Card() const {
  std::lock_guard lock(mutex_);
  return card_;
}

bool CardReader::SetCard(const CardMemory &card) {
  std::lock_guard lock(mutex_);
  // A failed save leaves the card in memory and the slot unchanged. A removal armed by
  // RemoveCardAfter stays in force even after success.
  if (!imagePath_.empty() && !SaveCardImage(imagePath_, card)) return false;
  card_ = card;
  if (!imagePath_.empty()) {
    // Saving the image puts this card in the slot.
    slotEmpty_ = false;
    foreignCard_ = false;
    NoteImage();
  }
  return true;
}

std::vector<WireByte> CardReader::Conversation() const {
  std::lock_guard lock(mutex_);
  return conversation_;
}

void CardReader::ClearConversation() {
  std::lock_guard lock(mutex_);
  conversation_.clear();
}

}  // namespace sim
