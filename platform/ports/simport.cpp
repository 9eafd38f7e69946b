// Simulated serial lines: the Line between a host port and a simulated device, the
// registry of devices behind "sim:" values, and the backend that the comm layer uses.
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ports/portmap.h"
#include "platform/trace/portopening.h"
#include "platform/ports/simdevice.h"
#include "platform/win/wakefd.h"
#include "platform/win/win32.h"

namespace sim {
std::shared_ptr<Device> MakeLoopDevice(const std::string &argument);
}

namespace win::detail {
namespace {

using sim::Device;

// While a device is handed a character, the moment that character finished crossing
// the wire. A reply the device queues from inside that call starts from there rather
// than from whenever the host's thread happened to wake up to deliver it, so timer
// latency does not pile up on the simulated wire.
thread_local const Clock::time_point *deliveryTime = nullptr;

uint8_t Mask(uint8_t byte, uint8_t dataBits) {
  return dataBits >= 8 ? byte : static_cast<uint8_t>(byte & ((1u << dataBits) - 1));
}

// The wire and both of its ends' state. Locks: deviceMutex_ is held around every
// device callback (so they never overlap and keep their order); mutex_ guards the
// data and is never held while a callback runs.
class SimLine : public sim::Line {
 public:
  explicit SimLine(std::shared_ptr<Device> device) : device_(std::move(device)) {
    fd_ = platform::NewWakeFd();
  }
  ~SimLine() override {
    device_.reset();  // the device goes first: it may hold a reference to the line
    if (fd_ >= 0) close(fd_);
  }

  void Attach() {
    std::lock_guard device(deviceMutex_);
    device_->Attached(*this);
  }

  // ---- sim::Line ----

  sim::LineSettings Settings() const override {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  bool Rts() const override {
    std::lock_guard lock(mutex_);
    return rts_;
  }
  bool Dtr() const override {
    std::lock_guard lock(mutex_);
    return dtr_;
  }
  bool HostOpen() const override {
    std::lock_guard lock(mutex_);
    return open_;
  }

  void Send(uint8_t byte, uint32_t errors, std::chrono::microseconds delay) override {
    Queue(byte, errors, std::nullopt, delay);
  }
  void SendAs(uint8_t byte, const sim::LineSettings &sentWith, std::chrono::microseconds delay) override {
    Queue(byte, 0, sentWith, delay);
  }
  void SendAsThenLineError(uint8_t byte, const sim::LineSettings &sentWith, uint32_t errors) override {
    std::lock_guard lock(mutex_);
    QueueLocked(byte, 0, sentWith, {});
    QueueLocked(-1, errors, std::nullopt, {});
  }
  void SendBreak(std::chrono::microseconds delay) override { Queue(-1, CE_BREAK, std::nullopt, delay); }

  void SetModemLines(uint32_t status) override {
    std::lock_guard lock(mutex_);
    status &= MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON;
    if (status == modem_) return;  // a device that shows its lines again changes nothing
    modem_ = status;
    Signal();
  }
  uint32_t ModemLines() const override {
    std::lock_guard lock(mutex_);
    return modem_;
  }
  void SetPaced(bool paced) override {
    std::lock_guard lock(mutex_);
    paced_ = paced;
  }
  bool Paced() const override {
    std::lock_guard lock(mutex_);
    return paced_;
  }
  void HoldCtsLow(bool hold) override {
    std::lock_guard lock(mutex_);
    ctsLow_ = hold;
    Signal();
  }
  void SetSilent(bool silent) override {
    std::lock_guard lock(mutex_);
    silent_ = silent;
  }
  void InjectLineError(uint32_t errors) override {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    Rx item{Clock::now(), -1, errors, std::nullopt};
    // In arrival order: before whatever is still on its way.
    auto at = std::find_if(rx_.begin(), rx_.end(), [&](const Rx &r) { return r.at > item.at; });
    rx_.insert(at, item);
    Signal();
  }
  void SetVanished(bool vanished) override {
    std::lock_guard lock(mutex_);
    vanished_ = vanished;
    if (vanished && open_) {
      // The open handle is dead for good; a new one may open once it is back.
      open_ = false;
      ++epoch_;
      rx_.clear();
      tx_.clear();
    }
    Signal();
  }

  // ---- the host port (SimPort), under the comm layer's port lock ----

  // refused: the device itself refused the opening (and noted why).
  uint32_t OpenHost(uint64_t &epoch, bool &refused) {
    std::lock_guard device(deviceMutex_);
    refused = false;
    bool linesChanged;
    {
      std::lock_guard lock(mutex_);
      if (vanished_) return ERROR_FILE_NOT_FOUND;
      if (open_) return ERROR_ACCESS_DENIED;
      open_ = true;
      epoch = ++epoch_;
      rx_.clear();
      tx_.clear();
      linesChanged = !rts_ || !dtr_;
      rts_ = dtr_ = true;  // opening a port raises RTS and DTR
      break_ = false;
    }
    if (!device_->Opened()) {
      std::lock_guard lock(mutex_);
      open_ = false;
      rts_ = dtr_ = false;
      refused = true;
      return ERROR_ACCESS_DENIED;
    }
    if (linesChanged) device_->OutputLinesChanged(true, true);
    return 0;
  }

  void CloseHost(uint64_t epoch) {
    std::lock_guard device(deviceMutex_);
    bool linesChanged;
    {
      std::lock_guard lock(mutex_);
      if (!open_ || epoch != epoch_) return;
      open_ = false;
      rx_.clear();
      tx_.clear();
      linesChanged = rts_ || dtr_;
      rts_ = dtr_ = false;  // and closing drops them
    }
    if (linesChanged) device_->OutputLinesChanged(false, false);
    device_->Closed();
  }

  bool Gone(uint64_t epoch) const {
    std::lock_guard lock(mutex_);
    return epoch != epoch_;
  }

  int Fd() const { return fd_; }

  void Acknowledge() {
    platform::Drain(fd_);
  }

  Clock::time_point NextDue() {
    std::lock_guard lock(mutex_);
    Clock::time_point due = Clock::time_point::max();
    if (!rx_.empty()) due = rx_.front().at;
    if (!tx_.empty()) due = std::min(due, tx_.front().at);
    return due;
  }

  // A host byte reaching the device needs no precision: what the device sends back
  // leaves from the moment the byte arrived, however late it is handed over.
  Clock::time_point NextArrival() {
    std::lock_guard lock(mutex_);
    return rx_.empty() ? Clock::time_point::max() : rx_.front().at;
  }

  Clock::time_point ArrivalOf(size_t count, Clock::duration gap) {
    std::lock_guard lock(mutex_);
    if (rx_.empty()) return Clock::time_point::max();
    Clock::time_point at = rx_.front().at;
    for (size_t i = 0; i < rx_.size() && i < count; ++i) {
      const Rx &item = rx_[i];
      if (i > 0 && item.at - at > gap) break;
      at = item.at;
      if (item.byte < 0 || item.errors != 0) break;
      if (item.sentWith && sim::ReceiveErrors(static_cast<uint8_t>(item.byte), *item.sentWith, settings_) != 0) break;
    }
    return at;
  }

  LineSettings HostSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }

  uint32_t Configure(uint64_t epoch, const LineSettings &s) {
    // The bytes already on the wire finish with the settings they left with.
    for (;;) {
      Clock::time_point due;
      {
        std::lock_guard lock(mutex_);
        if (epoch != epoch_) return ERROR_BAD_COMMAND;
        if (tx_.empty()) break;
        due = tx_.back().at;
      }
      std::this_thread::sleep_until(due);
      Deliver(Clock::now());
    }
    std::lock_guard device(deviceMutex_);
    {
      std::lock_guard lock(mutex_);
      if (settings_ == s) return 0;
      settings_ = s;
    }
    device_->SettingsChanged(s);
    return 0;
  }

  uint32_t SetOutput(uint64_t epoch, int which, bool on) {
    std::lock_guard device(deviceMutex_);
    bool rts, dtr, changed;
    {
      std::lock_guard lock(mutex_);
      if (epoch != epoch_) return ERROR_BAD_COMMAND;
      bool &line = which == 0 ? rts_ : which == 1 ? dtr_ : break_;
      changed = line != on;
      line = on;
      rts = rts_;
      dtr = dtr_;
    }
    if (!changed) return 0;
    if (which == 2) device_->BreakChanged(on);
    else device_->OutputLinesChanged(rts, dtr);
    return 0;
  }

  uint32_t HostModemStatus(uint64_t epoch, uint32_t &status) const {
    std::lock_guard lock(mutex_);
    if (epoch != epoch_) return ERROR_BAD_COMMAND;
    status = modem_ & ~(ctsLow_ ? MS_CTS_ON : 0u);
    return 0;
  }

  long HostReceive(uint64_t epoch, uint8_t *data, size_t n, uint32_t &errors, uint32_t &error) {
    Clock::time_point now = Clock::now();
    Deliver(now);  // the device answers what has reached it
    std::lock_guard lock(mutex_);
    if (epoch != epoch_) {
      error = ERROR_BAD_COMMAND;
      return -1;
    }
    size_t count = 0;
    while (count < n && !rx_.empty() && rx_.front().at <= now) {
      const Rx &item = rx_.front();
      if (item.byte < 0 && count > 0) break;  // an error without a byte comes alone
      uint32_t e = item.errors;
      if (item.byte >= 0) {
        uint8_t byte = static_cast<uint8_t>(item.byte);
        if (item.sentWith) e |= sim::ReceiveErrors(byte, *item.sentWith, settings_);
        data[count++] = Mask(byte, settings_.dataBits);
      }
      rx_.pop_front();
      if (e != 0) {
        errors = e;
        break;
      }
    }
    return static_cast<long>(count);
  }

  long HostSend(uint64_t epoch, const uint8_t *data, size_t n, uint32_t &error) {
    Clock::time_point now = Clock::now();
    bool paced;
    size_t taken = 0;
    {
      std::lock_guard lock(mutex_);
      if (epoch != epoch_) {
        error = ERROR_BAD_COMMAND;
        return -1;
      }
      paced = paced_;
      if (paced) {
        // One character on the wire at a time, each for its wire time. Like a UART's
        // shift and holding registers, the line takes one more character while one is
        // still going out, and that one follows without a gap.
        if (tx_.size() >= 2) return 0;
        txFree_ = std::max(now, txFree_) + sim::CharacterTime(settings_);
        tx_.push_back({txFree_, Mask(data[0], settings_.dataBits), settings_});
        taken = 1;
      } else {
        for (; taken < n; ++taken) tx_.push_back({now, Mask(data[taken], settings_.dataBits), settings_});
      }
    }
    if (!paced) Deliver(now);
    return static_cast<long>(taken);
  }

  bool OutputEmpty() {
    Deliver(Clock::now());
    std::lock_guard lock(mutex_);
    return tx_.empty();
  }

  void Purge(bool rx) {
    std::lock_guard lock(mutex_);
    // What has arrived is dropped; what is still on the wire arrives later, as the
    // character in a transmitter's shift register still goes out.
    if (rx) {
      Clock::time_point now = Clock::now();
      while (!rx_.empty() && rx_.front().at <= now) rx_.pop_front();
    }
  }

 private:
  struct Rx {
    Clock::time_point at;
    int byte;  // -1: an error without a character
    uint32_t errors;
    std::optional<sim::LineSettings> sentWith;
  };
  struct Tx {
    Clock::time_point at;
    uint8_t byte;
    sim::LineSettings settings;
  };

  void Signal() {
    platform::Poke(fd_);
  }

  void Queue(int byte, uint32_t errors, std::optional<sim::LineSettings> sentWith,
             std::chrono::microseconds delay) {
    std::lock_guard lock(mutex_);
    QueueLocked(byte, errors, sentWith, delay);
  }

  void QueueLocked(int byte, uint32_t errors, std::optional<sim::LineSettings> sentWith,
                   std::chrono::microseconds delay) {
    if (!open_ || silent_) return;  // nobody listens, or the wire is cut
    Clock::time_point now = deliveryTime ? *deliveryTime : Clock::now();
    Clock::time_point start = std::max(now + delay, rxFree_);
    Clock::time_point at = start;
    if (paced_ && byte >= 0) at += sim::CharacterTime(sentWith ? *sentWith : settings_);
    rxFree_ = at;
    rx_.push_back({at, byte, errors, sentWith});
    // A reply to a byte being delivered is seen by the host's thread that delivers it
    // (it plans its next wake-up afterwards); anything else is news.
    if (deliveryTime == nullptr) Signal();
  }

  // Hands the host's characters that have crossed the wire by now to the device.
  void Deliver(Clock::time_point now) {
    std::lock_guard device(deviceMutex_);
    for (;;) {
      Tx t;
      {
        std::lock_guard lock(mutex_);
        if (tx_.empty() || tx_.front().at > now) return;
        t = tx_.front();
        tx_.pop_front();
      }
      deliveryTime = &t.at;
      device_->HostByte(t.byte, t.settings);
      deliveryTime = nullptr;
    }
  }

  std::mutex deviceMutex_;
  mutable std::mutex mutex_;
  std::shared_ptr<Device> device_;
  int fd_ = -1;

  LineSettings settings_;
  bool rts_ = false, dtr_ = false, break_ = false;
  bool open_ = false;
  uint64_t epoch_ = 0;

  uint32_t modem_ = 0;
  bool paced_ = true, ctsLow_ = false, silent_ = false, vanished_ = false;

  std::deque<Rx> rx_;
  Clock::time_point rxFree_{};
  std::deque<Tx> tx_;
  Clock::time_point txFree_{};
};

class SimPort : public PortBackend {
 public:
  SimPort(std::shared_ptr<SimLine> line, uint64_t epoch) : line_(std::move(line)), epoch_(epoch) {}
  ~SimPort() override { Close(); }

  void Close() override {
    if (line_) line_->CloseHost(epoch_);
    line_.reset();
  }
  int WaitFd() override { return line_->Fd(); }
  void Acknowledge() override { line_->Acknowledge(); }
  Clock::time_point NextDue() override { return line_->NextDue(); }
  Clock::time_point NextArrival() override { return line_->NextArrival(); }
  Clock::time_point ArrivalOf(size_t count, Clock::duration gap) override { return line_->ArrivalOf(count, gap); }
  bool NeedsModemPolling() override { return false; }
  LineSettings Settings() override { return line_->HostSettings(); }
  uint32_t Configure(const LineSettings &s) override { return line_->Configure(epoch_, s); }
  uint32_t SetRts(bool on) override { return line_->SetOutput(epoch_, 0, on); }
  uint32_t SetDtr(bool on) override { return line_->SetOutput(epoch_, 1, on); }
  uint32_t SetBreak(bool on) override { return line_->SetOutput(epoch_, 2, on); }
  uint32_t ModemStatus(uint32_t &status) override { return line_->HostModemStatus(epoch_, status); }
  long Receive(uint8_t *data, size_t n, uint32_t &errors, uint32_t &error) override {
    return line_->HostReceive(epoch_, data, n, errors, error);
  }
  long Send(const uint8_t *data, size_t n, uint32_t &error) override {
    return line_->HostSend(epoch_, data, n, error);
  }
  bool OutputEmpty() override { return line_->OutputEmpty(); }
  void Purge(bool rx, bool) override { line_->Purge(rx); }

 private:
  std::shared_ptr<SimLine> line_;
  const uint64_t epoch_;
};

// ---- the registry ----

struct Registry {
  std::mutex mutex;
  std::map<std::string, sim::DeviceFactory> factories;
  std::map<std::string, std::shared_ptr<SimLine>> attached;  // by device name
  std::map<std::string, std::shared_ptr<SimLine>> made;      // by "<device>[:<argument>]"
};

Registry &TheRegistry() {
  static Registry *registry = [] {
    auto *r = new Registry;  // used from static initialisers and until the very end
    r->factories["loop"] = sim::MakeLoopDevice;
    return r;
  }();
  return *registry;
}

std::shared_ptr<SimLine> FindSimLine(const std::string &value) {
  static const std::string prefix = "sim:";
  if (value.compare(0, prefix.size(), prefix) != 0) return nullptr;
  std::string rest = value.substr(prefix.size());
  size_t colon = rest.find(':');
  std::string name = rest.substr(0, colon);
  std::string argument = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  if (name.empty()) return nullptr;
  Registry &r = TheRegistry();
  sim::DeviceFactory factory;
  {
    std::lock_guard lock(r.mutex);
    if (auto it = r.attached.find(name); it != r.attached.end()) return it->second;
    if (auto it = r.made.find(rest); it != r.made.end()) return it->second;
    auto it = r.factories.find(name);
    if (it == r.factories.end()) return nullptr;
    factory = it->second;
  }
  // The factory may take its time (a card image to load): not under the lock.
  std::shared_ptr<Device> device = factory(argument);
  if (!device) return nullptr;
  auto line = std::make_shared<SimLine>(std::move(device));
  line->Attach();
  std::lock_guard lock(r.mutex);
  auto [it, inserted] = r.made.emplace(rest, line);
  return it->second;  // the first one made wins a race
}

// Why no line stands behind a value: a name nobody registered, or a factory that
// refused the argument.
void NoteMissingLine(const std::string &value) {
  std::string rest = value.substr(4);
  size_t colon = rest.find(':');
  std::string name = rest.substr(0, colon);
  std::string known;
  {
    Registry &r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (r.factories.contains(name) || r.attached.contains(name)) {
      known = name;
    } else {
      for (const auto &[n, factory] : r.factories) known += (known.empty() ? "" : ", ") + n;
      for (const auto &[n, line] : r.attached) known += (known.empty() ? "" : ", ") + n;
      NoteFailure(portmap::Problem::BadValue,
                  name.empty() ? "bad port-map value: sim: names no simulated device (" + known + ")"
                               : "bad port-map value: no simulated device '" + name + "' (there are: " + known + ")");
      return;
    }
  }
  std::string argument = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  NoteFailure(portmap::Problem::NoDevice,
              "the simulated device '" + name + "' cannot be made with '" + argument + "'");
}

std::string SimDescription(const std::string &value) {
  std::string rest = value.substr(4);
  size_t colon = rest.find(':');
  if (colon == std::string::npos) return "simulated device " + rest;
  return "simulated device " + rest.substr(0, colon) + " (argument " + rest.substr(colon + 1) + ")";
}

}  // namespace

std::unique_ptr<PortBackend> OpenSimPort(const std::string &value, uint32_t &error) {
  auto line = FindSimLine(value);
  if (!line) {
    NoteMissingLine(value);
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  NoteDevice(SimDescription(value));
  uint64_t epoch = 0;
  bool refused = false;
  error = line->OpenHost(epoch, refused);
  if (error == ERROR_FILE_NOT_FOUND) NoteFailure(portmap::Problem::NoDevice, "the simulated device is unplugged");
  if (error == ERROR_ACCESS_DENIED && !refused)
    NoteFailure(portmap::Problem::Busy, "device busy: the simulated device is open in this program already");
  if (error != 0) return nullptr;
  return std::make_unique<SimPort>(std::move(line), epoch);
}

}  // namespace win::detail

namespace sim {

bool RegisterDevice(const std::string &name, DeviceFactory factory) {
  auto &r = win::detail::TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.factories.emplace(name, std::move(factory)).second;
}

std::shared_ptr<Line> Attach(const std::string &name, std::shared_ptr<Device> device) {
  auto line = std::make_shared<win::detail::SimLine>(std::move(device));
  line->Attach();
  auto &r = win::detail::TheRegistry();
  std::lock_guard lock(r.mutex);
  r.attached[name] = line;
  return line;
}

void Detach(const std::string &name) {
  auto &r = win::detail::TheRegistry();
  std::shared_ptr<win::detail::SimLine> line;
  std::lock_guard lock(r.mutex);
  if (auto it = r.attached.find(name); it != r.attached.end()) {
    line = std::move(it->second);
    r.attached.erase(it);
  }
}

std::shared_ptr<Line> FindLine(const std::string &value) { return win::detail::FindSimLine(value); }

}  // namespace sim
