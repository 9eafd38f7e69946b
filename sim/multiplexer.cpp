/*
 * Answers framed requests from a host on behalf of several registers. HostByte collects bytes in
 * receiver_; a complete frame goes to Frame, which checks and logs it and hands it to Command,
 * which feeds the channel's register callback, or to Control, which serves the multiplexer's own
 * codes. Answer builds the response frame and keeps it in lastAnswer_, and Emit applies the
 * faults, sends and logs it. An answer can be split, the rest waiting in secondPart_ until control
 * code 8 fetches it. HostByte holds mutex_ throughout, register callbacks included, and the
 * private methods rely on that.
 */
#include "sim/multiplexer.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t Escape = 0x1B;
constexpr uint8_t Ack = 0x06;

constexpr uint8_t StatusDamaged = 0x01;
constexpr uint8_t StatusWrong = 0x02;
constexpr uint8_t StatusNoAnswer = 0x06;
constexpr uint8_t StatusFirstPart = 0x08;
constexpr uint8_t StatusPassword = 0x10;

// Control data sizes by code (index 1 ... 8).
constexpr int ControlDataSize[9] = {-1, 0, MuxPasswordLength, MuxPasswordLength, 2, 2, 0, 1, 0};

}  // namespace

// With a result of 0 the frame must state a record length of 0. Commands 0x0A and 0x0B have a
// record only with 110 answer bytes, no data and no reply; 0xA1 takes its length from the first
// data byte.
uint8_t MuxRecordLength(uint8_t command, uint8_t answerCount, uint8_t dataCount, uint8_t replyCount,
                        const std::vector<uint8_t> &data, bool &either30or33) {
  either30or33 = false;
  switch (command) {
    case 0x0A:
    case 0x0B: return answerCount == 110 && dataCount == 0 && replyCount == 0 ? 27 : 0;
    case 0x47:
    case 0x48: return 13;
    case 0xA1:
      if (data.empty()) return 0;
      switch (data[0]) {
        case 0x00: case 0x80: return 17;
        case 0x01: case 0x81: return 21;
        case 0x02: case 0x82: either30or33 = true; return 30;
        case 0x03: case 0x83: return 38;
        case 0x10: case 0x90: return 12;
        default: return 0;
      }
    case 0xA2:
    case 0xA3:
    case 0xA5: return 11;
    case 0xAD:
    case 0xAE: return 16;
    case 0xD5:
    case 0xD6: return 29;
    case 0xE7: return 4;
    case 0xE9:
    case 0xEE: return 20;
    case 0xEA: return 8;
    default: return 0;
  }
}

// For 0xA0 the mark depends on the register's type: below 0x74 it is required. Type 0 sets either,
// and Command then accepts the frame with or without the mark.
bool MuxNoStatus(uint8_t command, uint8_t type, bool &either) {
  either = false;
  switch (command) {
    case 0xE5:
    case 0x9A:
    case 0x72:
    case 0x31:
    case 0xF9:
    case 0x11:
    case 0xFC: return true;
    case 0xA0:
      either = type == 0;
      return type < 0x74;
    default: return false;
  }
}

Multiplexer::Multiplexer() { ZerowanieOdbioru(receiver_); }

// Channels count from 1 here, while the bits under FlagaKanalu index registers_ and types_
// directly: channel 1 is value 0. A channel out of range is ignored.
void Multiplexer::SetRegister(int channel, MuxRegister reg, uint8_t type) {
  std::lock_guard lock(mutex_);
  if (channel < 1 || channel > MuxChannels) return;
  registers_[channel - 1] = std::move(reg);
  types_[channel - 1] = type;
}

void Multiplexer::SetText(const std::string &text) {
  std::lock_guard lock(mutex_);
  text_ = text;
}

void Multiplexer::SetPassword(const std::string &password) {
  std::lock_guard lock(mutex_);
  password_ = password;
}

std::string Multiplexer::Password() const {
  std::lock_guard lock(mutex_);
  return password_;
}

void Multiplexer::RequirePassword(bool on) {
  std::lock_guard lock(mutex_);
  passwordWanted_ = on;
}

void Multiplexer::Inject(const MuxFault &fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void Multiplexer::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<MuxFrame> Multiplexer::Frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

void Multiplexer::ClearFrames() {
  std::lock_guard lock(mutex_);
  frames_.clear();
}

std::vector<uint16_t> Multiplexer::Words() const {
  std::lock_guard lock(mutex_);
  return words_;
}

std::vector<uint8_t> Multiplexer::ControlBytes() const {
  std::lock_guard lock(mutex_);
  return controlBytes_;
}

// Drops a frame begun but not ended; a waiting second part and the last answer stay available.
void Multiplexer::Pause() {
  std::lock_guard lock(mutex_);
  ZerowanieOdbioru(receiver_);
  damaged_ = false;
}

std::vector<uint8_t> Multiplexer::HostByte(uint8_t byte, bool lineError, MuxTiming *timing) {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> out;
  MuxTiming none;
  timing_ = timing != nullptr ? timing : &none;
  *timing_ = MuxTiming{};
  if (lineError) {
    // The character is lost; a frame under way is ruined.
    if (receiver_.dlugosc > 0) damaged_ = true;
    return out;
  }
  switch (PrzyjecieBajtu(receiver_, byte)) {
    case StanOdbioru::Dalej:
      break;
    case StanOdbioru::Kompletna:
      Frame(out);
      ZerowanieOdbioru(receiver_);
      damaged_ = false;
      break;
    case StanOdbioru::ZaDluga:
    case StanOdbioru::ZaKrotka: {
      MuxFrame f = MuxFrame::Of(true, std::vector<uint8_t>(receiver_.surowe, receiver_.surowe + receiver_.dlugosc));
      frames_.push_back(f);
      ZerowanieOdbioru(receiver_);
      damaged_ = false;
      if (!Strike(MuxFaultKind::Silence)) Answer(StatusDamaged, {}, out);
      break;
    }
  }
  timing_ = nullptr;
  return out;
}

void Multiplexer::Frame(std::vector<uint8_t> &out) {
  MuxFrame f = MuxFrame::Of(true, std::vector<uint8_t>(receiver_.surowe, receiver_.surowe + receiver_.dlugosc));
  TCialoRamki body;
  DekodowanieRamki(receiver_, body);
  f.sound = !damaged_ && body.crc == 0 && body.kodowaniePoprawne;
  // Fields: length, flags, answer, reply, record, then escape and command or the code,
  // the data, the CRC.
  bool wellFormed = f.sound && body.dlugosc >= 8;
  if (wellFormed) {
    const uint8_t *b = body.bajty;
    f.flags = b[1];
    f.answerCount = b[2];
    f.replyCount = b[3];
    f.recordLength = b[4];
    bool command = (f.flags & FlagaRozkazu) != 0;
    // The data start at head, after escape and command or after the code. With the two CRC bytes,
    // a command needs at least 9 bytes and a control frame 8.
    int head = command ? 7 : 6;
    if (command && (body.dlugosc < 9 || b[5] != Escape)) {
      wellFormed = false;
    } else {
      if (command) {
        f.command = b[6];
      } else {
        f.code = b[5];
      }
      f.data.assign(b + head, b + body.dlugosc - 2);
    }
  }
  // Logged before the silence fault is tried, so a frame that gets no answer still shows in
  // frames_.
  frames_.push_back(f);
  if (Strike(MuxFaultKind::Silence)) return;
  if (!f.sound) {
    Answer(StatusDamaged, {}, out);
  } else if (!wellFormed || (f.flags & 0x80) != 0) {
    Answer(StatusWrong, {}, out);
  } else if ((f.flags & FlagaRozkazu) != 0) {
    Command(f, out);
  } else {
    Control(f, out);
  }
}

void Multiplexer::Command(const MuxFrame &f, std::vector<uint8_t> &out) {
  uint8_t dataCount = static_cast<uint8_t>(f.data.size());
  bool either = false;
  uint8_t record = MuxRecordLength(f.command, f.answerCount, dataCount, f.replyCount, f.data, either);
  uint8_t type = types_[f.flags & FlagaKanalu];
  // A known type leaves one right length, while type 0 accepts both 30 and 33 below.
  if (either && type != 0) record = type == 0x75 || type == 0x76 ? 33 : 30;
  bool recordRight = f.recordLength == record || (either && type == 0 && f.recordLength == 33);
  bool acked = f.answerCount != 0 && dataCount != 0;
  bool anyMark = false;
  bool noStatus = MuxNoStatus(f.command, type, anyMark);
  bool markRight = anyMark || ((f.flags & FlagaBrakStatusu) != 0) == noStatus;
  if (!recordRight || !markRight || ((f.flags & FlagaDanePoPotwierdzeniu) != 0) != acked) {
    Answer(StatusWrong, {}, out);
    return;
  }
  // The frame's form is judged before the password, and both before the register is called, so a
  // refused command sends it no byte.
  if (passwordWanted_) {
    Answer(StatusPassword, {}, out);
    return;
  }
  if (std::optional<MuxFault> s = Strike(MuxFaultKind::Status)) {
    Answer(s->status, {}, out);
    return;
  }
  const MuxRegister &reg = registers_[f.flags & FlagaKanalu];
  std::vector<uint8_t> answer;
  if (reg) {
    auto take = [&](uint8_t b) {
      std::vector<uint8_t> r = reg(b);
      answer.insert(answer.end(), r.begin(), r.end());
    };
    take(Escape);
    take(f.command);
    // Data that follow an acknowledged command wait for the acknowledgement.
    bool send = !acked || (!answer.empty() && answer[0] == Ack);
    if (send) {
      for (uint8_t b : f.data) take(b);
    }
  }
  // An empty answer is an error only if the frame announced bytes; the announced counts are not
  // compared with what came.
  if (answer.empty() && (f.answerCount != 0 || f.replyCount != 0)) {
    Answer(StatusNoAnswer, {}, out);
    return;
  }
  std::optional<MuxFault> split = Strike(MuxFaultKind::TwoParts);
  // With a fault's keep of 5, a 12-byte answer goes out as 5 bytes under StatusFirstPart, and 7
  // wait under the fault's status. A negative keep counts as 0. Without the fault, a long answer
  // is split at MuxMostAnswerData and the second part has status 0.
  size_t keep = split ? std::min(answer.size(), static_cast<size_t>(std::max(split->keep, 0))) : answer.size();
  uint8_t lastStatus = split ? split->status : 0;
  if (!split && answer.size() > static_cast<size_t>(MuxMostAnswerData)) {
    keep = static_cast<size_t>(MuxMostAnswerData);
  }
  if (keep < answer.size() || split) {
    std::vector<uint8_t> rest(answer.begin() + static_cast<long>(keep), answer.end());
    rest.resize(std::min(rest.size(), static_cast<size_t>(MuxMostAnswerData)));
    secondPart_ = std::make_pair(lastStatus, rest);
    answer.resize(keep);
    Answer(StatusFirstPart, answer, out);
    return;
  }
  Answer(0, answer, out);
}

void Multiplexer::Control(const MuxFrame &f, std::vector<uint8_t> &out) {
  bool countsClear = f.answerCount == 0 && f.replyCount == 0 && f.recordLength == 0 &&
                     (f.flags & (FlagaDanePoPotwierdzeniu | FlagaBrakStatusu)) == 0;
  // The range test must come before ControlDataSize is indexed, since the code is a byte from the
  // host and the table has nine entries.
  if (!countsClear || f.code < 1 || f.code > 8 ||
      static_cast<int>(f.data.size()) != ControlDataSize[f.code]) {
    Answer(StatusWrong, {}, out);
    return;
  }
  // Strike cannot match a code, hence this search of its own, where a fault with code 0 fits every
  // code. The status is copied first because erase invalidates the iterator. The code's own work
  // is then skipped.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != MuxFaultKind::ControlStatus || (it->code != 0 && it->code != f.code)) continue;
    uint8_t status = it->status;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    Answer(status, {}, out);
    return;
  }
  switch (f.code) {
    case 1: {
      std::vector<uint8_t> text(text_.begin(), text_.begin() + std::min<long>(MuxTextLength, static_cast<long>(text_.size())));
      text.resize(MuxTextLength, 0);
      if (std::optional<MuxFault> split = Strike(MuxFaultKind::TwoParts)) {
        size_t keep = std::min(text.size(), static_cast<size_t>(std::max(split->keep, 0)));
        secondPart_ = std::make_pair(split->status, std::vector<uint8_t>(text.begin() + static_cast<long>(keep), text.end()));
        text.resize(keep);
        Answer(StatusFirstPart, text, out);
        return;
      }
      Answer(0, text, out);
      return;
    }
    case 2:
      password_.assign(f.data.begin(), f.data.end());
      Answer(0, {}, out);
      return;
    case 3:
      // The frame holds exactly MuxPasswordLength bytes, so a password of another length given to
      // SetPassword cannot match. Success lifts the demand until RequirePassword sets it again.
      if (std::string(f.data.begin(), f.data.end()) != password_) {
        Answer(StatusPassword, {}, out);
        return;
      }
      passwordWanted_ = false;
      Answer(0, {}, out);
      return;
    case 4:
    case 5:
      // Low byte first: 34 12 is stored as 0x1234. Codes 4 and 5 share the list.
      words_.push_back(static_cast<uint16_t>(f.data[0] | (f.data[1] << 8)));
      Answer(0, {}, out);
      return;
    case 6:
      if (lastAnswer_.empty()) {
        Answer(StatusWrong, {}, out);
      } else {
        // Emit rather than Answer: the stored frame goes out again as it was built, without the
        // faults of its first sending, though faults still armed can strike the repeat.
        Emit(lastAnswer_, out);
      }
      return;
    case 7:
      controlBytes_.push_back(f.data[0]);
      Answer(0, {}, out);
      return;
    case 8:
      if (!secondPart_) {
        Answer(StatusWrong, {}, out);
        return;
      }
      {
        // This is a copy, so the part can be cleared before it is sent. Asking with code 8 again
        // gets StatusWrong, but code 6 can repeat it.
        auto [status, rest] = *secondPart_;
        secondPart_.reset();
        Answer(status, rest, out);
      }
      return;
    default:
      return;
  }
}

void Multiplexer::Answer(uint8_t status, const std::vector<uint8_t> &data, std::vector<uint8_t> &out) {
  std::vector<uint8_t> body;
  body.push_back(status);
  body.insert(body.end(), data.begin(), data.end());
  TKoderRamki k;
  // Data longer than a frame were cut to MuxMostAnswerData before, so this holds.
  ZbudowanieRamki(k, body.data(), static_cast<int>(body.size()));
  lastAnswer_.assign(k.bufor, k.bufor + k.dlugosc);
  Emit(lastAnswer_, out);
}

// The bytes go out as stray, garbage, frame. Only stray bytes are counted in timing_: with 2 stray
// and 3 garbage bytes the frame starts at index 5 and the count grows by 2.
void Multiplexer::Emit(const std::vector<uint8_t> &frame, std::vector<uint8_t> &out) {
  std::vector<uint8_t> sent = frame;
  if (Strike(MuxFaultKind::DamagedCrc)) sent.back() ^= 0x01;  // a bit of the CRC's high byte
  if (std::optional<MuxFault> g = Strike(MuxFaultKind::Garbage)) {
    out.insert(out.end(), g->bytes.begin(), g->bytes.end());
  }
  if (std::optional<MuxFault> g = Strike(MuxFaultKind::Stray)) {
    out.insert(out.begin(), g->bytes.begin(), g->bytes.end());
    if (timing_ != nullptr) timing_->stray += g->bytes.size();
  }
  if (std::optional<MuxFault> l = Strike(MuxFaultKind::Late)) {
    if (timing_ != nullptr) timing_->late += l->delay;
  }
  if (std::optional<MuxFault> t = Strike(MuxFaultKind::Truncated)) {
    // The cut comes after the CRC change, so it can remove the very byte that DamagedCrc altered.
    sent.resize(std::min(sent.size(), static_cast<size_t>(std::max(t->keep, 0))));
  }
  out.insert(out.end(), sent.begin(), sent.end());

  // The log gets the frame as the faults left it, without stray bytes and garbage. A receiver of
  // its own decodes it, so receiver_ is untouched; a frame that does not complete keeps the values
  // from MuxFrame::Of.
  MuxFrame f = MuxFrame::Of(false, sent);
  TOdbiorRamki check;
  ZerowanieOdbioru(check);
  StanOdbioru state = StanOdbioru::Dalej;
  for (size_t i = 0; i < sent.size() && state == StanOdbioru::Dalej; ++i) state = PrzyjecieBajtu(check, sent[i]);
  if (state == StanOdbioru::Kompletna) {
    TCialoRamki body;
    DekodowanieRamki(check, body);
    f.sound = body.crc == 0 && body.kodowaniePoprawne;
    if (body.dlugosc >= 4) {
      f.status = body.bajty[1];
      f.data.assign(body.bajty + 2, body.bajty + body.dlugosc - 2);
    }
  }
  frames_.push_back(std::move(f));
}

// Takes the earliest injected fault of the kind and uses up one strike. It returns a copy, since
// the entry may be erased here. A count of 0 or below does not run out.
std::optional<MuxFault> Multiplexer::Strike(MuxFaultKind kind) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != kind) continue;
    MuxFault f = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

}  // namespace sim
