#include "sim/cashregister.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

void PutLittle(std::vector<uint8_t> &out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutName(std::vector<uint8_t> &out, const std::string &name, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : ' ');
}

bool StatusCommand(uint8_t c) { return c == 0x9B || c == 0x94 || c == 0x95 || c == 0x96; }
bool ArticleCommand(uint8_t c) { return c == 0xAC || c == 0x03 || c == 0xE6; }

}  // namespace

uint8_t ArticleReplyLength03(uint8_t type) {
  if (type == 0x75 || type == 0x76) return 32;
  if (type == 0x27 || type == 0x39 || type == 0x6D || type == 0x6E) return 31;
  return 33;
}

std::vector<uint8_t> CashRegister::HostByte(uint8_t byte, std::vector<std::chrono::milliseconds> *pauses) {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> out;
  if (pauses != nullptr) pauses->clear();
  pauses_ = pauses;
  damaged_.clear();
  auto now = std::chrono::steady_clock::now();
  if (state_ != State::Idle && now - lastByte_ > commandTimeout_) state_ = State::Idle;
  lastByte_ = now;
  conversation_.push_back({true, byte});
  switch (state_) {
    case State::Idle:
      if (byte == RegisterEscape) state_ = State::Command;
      break;
    case State::Command:
      Started(byte, out);
      break;
    case State::Data:
      received_.push_back(byte);
      if (received_.size() >= dataCount_) Finished(out);
      break;
  }
  for (uint8_t b : out) conversation_.push_back({false, b});
  if (pauses != nullptr) pauses->resize(out.size());
  pauses_ = nullptr;
  return out;
}

std::vector<size_t> CashRegister::DamagedBytes() const {
  std::lock_guard lock(mutex_);
  return damaged_;
}

void CashRegister::Reset() {
  std::lock_guard lock(mutex_);
  state_ = State::Idle;
}

void CashRegister::Started(uint8_t command, std::vector<uint8_t> &out) {
  command_ = command;
  received_.clear();
  // Idle is set before anything is sent, so a refused or dropped command leaves the register ready
  // for the next escape.
  state_ = State::Idle;
  bool goOn = true;
  std::vector<uint8_t> answer = FirstAnswer(command, dataCount_, goOn);
  if (!Emit(RegisterPhase::Answer, std::move(answer), out) || !goOn) return;
  if (dataCount_ == 0) {
    Finished(out);
  } else {
    state_ = State::Data;
  }
}

void CashRegister::Finished(std::vector<uint8_t> &out) {
  state_ = State::Idle;
  // Logged before the reply is made, so a command whose reply a fault cuts short still shows in
  // commands_; one that ends in its first answer does not.
  commands_.push_back({command_, received_});
  Emit(RegisterPhase::Reply, Reply(command_, received_), out);
}

std::vector<uint8_t> CashRegister::FirstAnswer(uint8_t command, uint8_t &dataCount, bool &goOn) const {
  dataCount = 0;
  // Canned commands come first and leave goOn true, so even a canned NAK is followed by the wait
  // for data and the canned reply.
  if (auto it = data_.canned.find(command); it != data_.canned.end()) {
    dataCount = it->second.dataCount;
    return it->second.answer;
  }
  auto figure = [&](uint8_t c) {
    auto f = data_.figures.find(c);
    return f == data_.figures.end() ? uint16_t{0} : f->second;
  };
  std::vector<uint8_t> a{RegisterAck};
  switch (command) {
    case 0xFE:
      if (data_.refuseFE) {
        goOn = false;
        return {RegisterNak};
      }
      a.insert(a.end(), {data_.type, data_.version, data_.letter});
      return a;
    case 0xFF:
      a.push_back(data_.type);
      return a;
    case 0x5B:
      a.push_back(static_cast<uint8_t>(data_.version << 4));
      return a;
    case 0x71:
      a.insert(a.end(), data_.identifier.begin(), data_.identifier.end());
      return a;
    case 0xC0:
      for (size_t i = 0; i < 2; ++i) {
        a.push_back(i < data_.number.size() ? static_cast<uint8_t>(data_.number[i]) : '0');
      }
      return a;
    case 0x05:
    case 0x91:
      PutLittle(a, figure(command), 2);
      return a;
    case 0x66:
      a.insert(a.end(), {0, 0});
      return a;
    case 0x15:
      // Nothing is sent at this stage and no data is awaited, so Finished runs at once and the
      // figure comes in the reply.
      return {};
    case 0x03:
    case 0x04:
      dataCount = 2;
      return {};
    case 0xAC:
    case 0xE6:
    case 0xF1:
    case 0x9F:
    case 0xF9:
      dataCount = 2;
      return a;
    case 0x9D:
      dataCount = 1;
      return a;
    default:
      break;
  }
  if (StatusCommand(command)) {
    auto s = data_.statuses.find(command);
    return {s == data_.statuses.end() ? uint8_t{0} : s->second};
  }
  goOn = false;
  return {RegisterNak};
}

std::vector<uint8_t> CashRegister::Reply(uint8_t command, const std::vector<uint8_t> &data) {
  if (auto it = data_.canned.find(command); it != data_.canned.end()) return it->second.reply;
  if (ArticleCommand(command)) {
    return ArticleReply(command, static_cast<uint16_t>(data[0] | (data[1] << 8)));
  }
  switch (command) {
    case 0x15: {
      std::vector<uint8_t> r{0};
      auto f = data_.figures.find(command);
      PutLittle(r, f == data_.figures.end() ? 0 : f->second, 2);
      return r;
    }
    case 0x04:
      return std::vector<uint8_t>(data_.reply04 == 3 ? 3 : 1, 0);
    case 0xF1:
    case 0x9F:
      return {0};
    case 0xF9:
      // A key whose second byte is not its complement is no key press.
      if (data[1] != static_cast<uint8_t>(~data[0])) return {1};
      // Key 0x12 gets here only with 0xED as its second byte.
      keys_.push_back(data[0]);
      return {0};
    case 0x9D: {
      std::vector<uint8_t> r{0};
      auto t = data_.texts.find(data[0]);
      RegisterText text = t == data_.texts.end() ? RegisterText{} : t->second;
      r.push_back(text.narrow ? 1 : 0);
      size_t width = text.narrow ? 20 : 40;
      for (size_t i = 0; i < 40; ++i) {
        r.push_back(i < width && i < text.text.size() ? static_cast<uint8_t>(text.text[i]) : 0);
      }
      return r;
    }
    default:
      return {};
  }
}

std::vector<uint8_t> CashRegister::ArticleReply(uint8_t command, uint16_t number) {
  if (number == 0 || number > data_.capacity) return {StatusPastEnd};
  // The count covers 0xE6 and 0xAC together: with f->second at 1 the first probe passes and the
  // second is past the end. 0x03 neither counts nor is affected.
  if (auto f = data_.fickle.find(number); f != data_.fickle.end() && command != 0x03) {
    // Present at the first probes, past the end from then on.
    if (probed_[number]++ >= f->second) return {StatusPastEnd};
  }
  auto it = data_.articles.find(number);
  // This stands before the check for a missing article, so 0xE6 succeeds for a number within the
  // capacity even without a record.
  if (command == 0xE6) return {0, 0};
  if (it == data_.articles.end()) return {StatusNoRecord};
  const Article &a = it->second;
  std::vector<uint8_t> r{0};
  if (command == 0xAC) {
    PutName(r, a.name, 19);
    r.insert(r.end(), {a.group, a.dept, a.rate, a.unit, a.flag});
    PutLittle(r, a.amount, 6);
    PutLittle(r, a.code, 4);
    r.push_back(a.flag2);
    return r;
  }
  // 0x03: the next article's number closes the reply of most families; past the last
  // article it is the first number past the table.
  auto next = std::next(it);
  // With articles 1 and 5 and capacity 10, reading 1 gives 5 and reading 5 gives 11. A capacity of
  // 65535 gives 65535, as the field has only two bytes.
  uint32_t following = next == data_.articles.end() || next->first > data_.capacity
                           ? std::min<uint32_t>(data_.capacity + 1, 0xFFFF)
                           : next->first;
  // The lengths include the status byte: 1 + 18 + 1 + 6 + 4 + 2 is 32, 1 + 20 + 6 + 4 is 31, and
  // the following number makes that 33.
  uint8_t length = ArticleReplyLength03(data_.type);
  if (length == 32) {
    PutName(r, a.name, 18);
    r.push_back(static_cast<uint8_t>((a.group << 4) | (a.dept & 0x0F)));
    PutLittle(r, a.amount, 6);
    PutLittle(r, a.code, 4);
    PutLittle(r, following, 2);
  } else {
    PutName(r, a.name, 20);
    uint64_t amount = a.amount & 0xFFFFFFFFFFFFull;
    // The four short-reply types carry unit - 1 in the amount's top four bits.
    if (length == 31) amount = (amount & 0x0FFFFFFFFFFFull) | (uint64_t{(a.unit - 1u) & 0x0Fu} << 44);
    // In the 31-byte reply, amount 1000 with unit 3 goes out as E8 03 00 00 00 20.
    PutLittle(r, amount, 6);
    PutLittle(r, a.code, 4);
    if (length == 33) PutLittle(r, following, 2);
  }
  return r;
}

bool CashRegister::Emit(RegisterPhase phase, std::vector<uint8_t> bytes, std::vector<uint8_t> &out) {
  if (pauses_ != nullptr && !bytes.empty()) {
    pauses_->resize(out.size());
    pauses_->push_back(phase == RegisterPhase::Answer ? data_.thinkAnswer : data_.thinkReply);
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto f = std::find_if(faults_.begin(), faults_.end(), [&](const RegisterFault &x) {
      return x.phase == phase && x.index == static_cast<int>(i) && x.times != 0 &&
             (x.command < 0 || x.command == command_);
    });
    if (f == faults_.end()) {
      out.push_back(bytes[i]);
      continue;
    }
    RegisterFault fault = *f;
    if (f->times > 0) --f->times;
    switch (fault.kind) {
      case RegisterFaultKind::Silence:
        state_ = State::Idle;
        return false;
      case RegisterFaultKind::WrongByte:
        out.push_back(fault.bytes.empty() ? uint8_t{0} : fault.bytes[0]);
        break;
      case RegisterFaultKind::Replace:
        out.insert(out.end(), fault.bytes.begin(), fault.bytes.end());
        state_ = State::Idle;
        return false;
      case RegisterFaultKind::LineGone:
        lineLost_ = true;
        state_ = State::Idle;
        return false;
      case RegisterFaultKind::Damaged:
        damaged_.push_back(out.size());
        out.push_back(fault.bytes.empty() ? bytes[i] : fault.bytes[0]);
        break;
    }
  }
  return true;
}

bool CashRegister::TakeLineLoss() {
  std::lock_guard lock(mutex_);
  return std::exchange(lineLost_, false);
}

RegisterData CashRegister::Data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

uint32_t CashRegister::Speed() const {
  std::lock_guard lock(mutex_);
  return data_.speed;
}

void CashRegister::SetData(RegisterData data) {
  std::lock_guard lock(mutex_);
  data_ = std::move(data);
}

void CashRegister::SetArticle(uint16_t number, const Article &article) {
  std::lock_guard lock(mutex_);
  data_.articles[number] = article;
  // The capacity only grows here, so that ArticleReply, which refuses numbers above it, can reach
  // the new article.
  data_.capacity = std::max<uint32_t>(data_.capacity, number);
}

void CashRegister::SetCanned(uint8_t command, const CannedCommand &canned) {
  std::lock_guard lock(mutex_);
  data_.canned[command] = canned;
}

void CashRegister::Inject(const RegisterFault &fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void CashRegister::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  lineLost_ = false;
}

void CashRegister::SetCommandTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  commandTimeout_ = timeout;
}

std::vector<RegisterWireByte> CashRegister::Conversation() const {
  std::lock_guard lock(mutex_);
  return conversation_;
}

std::vector<RegisterCommand> CashRegister::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<uint8_t> CashRegister::Keys() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

// A command under way and the fickle counts in probed_ stay as they are.
void CashRegister::ClearConversation() {
  std::lock_guard lock(mutex_);
  conversation_.clear();
  commands_.clear();
  keys_.clear();
}

}  // namespace sim
