/*
 * Turns host bytes and line changes into calls on a card reader model and puts its replies and
 * modem lines back on the attached line. A static initialiser registers the factory for "reader",
 * which gives null when the image cannot be used. RTS and DTR reach the model at once, but what
 * the host sees is worked out later from the model's state, directly or by a lag thread. That
 * thread shares the pending deadline with the callbacks under lagMutex_.
 */
#include "sim/readerdevice.h"

#include <memory>
#include <string>

#include "platform/trace/portopening.h"
#include "platform/win/win32.h"

namespace sim {

namespace {

[[maybe_unused]] const bool registered =
    RegisterDevice("reader", [](const std::string &imagePath) -> std::shared_ptr<Device> {
      auto device = std::make_shared<ReaderDevice>();
      if (!imagePath.empty() && !device->Reader().UseImage(imagePath)) {
        // The opening of the port reports it, as the reason it failed.
        win::detail::NoteFailure(portmap::Problem::NoDevice,
                                 "the card image " + imagePath +
                                     " cannot be used: not a card image, or it cannot be read or created");
        return nullptr;
      }
      if (!imagePath.empty()) device->HoldSlotOf(imagePath);
      return device;
    });

}  // namespace

ReaderDevice::~ReaderDevice() {
  {
    // Set under the mutex so that LagLoop cannot miss the wake-up between testing stopping_ and
    // starting to wait.
    std::lock_guard lock(lagMutex_);
    stopping_ = true;
  }
  lagWake_.notify_all();
  if (lagThread_.joinable()) lagThread_.join();
}

void ReaderDevice::SetLineLag(std::chrono::milliseconds lag) {
  std::lock_guard lock(lagMutex_);
  lag_ = lag;
  if (lag_.count() > 0 && !lagThread_.joinable()) lagThread_ = std::thread([this] { LagLoop(); });
}

void ReaderDevice::Attached(Line &line) {
  line_ = &line;
  reader_.SetRts(line.Rts());
  reader_.SetDtr(line.Dtr());
  ShowLines();
}

bool ReaderDevice::Opened() {
  // Taken before anything else, so a refused opening is not counted and does not reset the reader.
  if (std::string reason; !slotPath_.empty() && !slot_.Take(slotPath_, reason)) {
    win::detail::NoteFailure(portmap::Problem::Busy, reason);
    return false;
  }
  ++openings_;
  reader_.Reset();
  if (Line *line = line_.load()) {
    reader_.SetRts(line->Rts());
    reader_.SetDtr(line->Dtr());
  }
  ShowLines();
  return true;
}

void ReaderDevice::Closed() {
  reader_.Reset();
  slot_.Release();
}

void ReaderDevice::HostByte(uint8_t byte, const LineSettings &settings) {
  Line *line = line_.load();
  if (line == nullptr) return;
  for (const Reply &r : reader_.HostByte(byte, settings)) {
    if (r.lineError) {
      line->Send(r.value, win::CE_RXPARITY);
    } else if (r.errorAfter) {
      line->SendAsThenLineError(r.value, ReaderSettings(r.parity), win::CE_RXPARITY);
    } else {
      line->SendAs(r.value, ReaderSettings(r.parity));
    }
  }
  if (reader_.TakeLineLoss()) {
    line->SetVanished(true);
    return;
  }
  // A busy reader may have dropped CTS; a lagging line change still shows on time.
  std::lock_guard lock(lagMutex_);
  // The reader already holds the new RTS and DTR, so showing lines while a change is due would
  // reveal it early.
  if (!due_) ShowLines();
}

void ReaderDevice::OutputLinesChanged(bool rts, bool dtr) {
  reader_.SetRts(rts);
  reader_.SetDtr(dtr);
  std::lock_guard lock(lagMutex_);
  if (lag_.count() == 0) {
    ShowLines();
    return;
  }
  // A further change replaces the deadline: with a lag of 50 ms, changes at 0 and 30 ms show
  // together at 80 ms.
  due_ = std::chrono::steady_clock::now() + lag_;
  lagWake_.notify_all();
}

void ReaderDevice::ShowLines() {
  Line *line = line_.load();
  if (line == nullptr) return;
  uint32_t lines = (reader_.Cts() ? win::MS_CTS_ON : 0) | (reader_.Ri() ? win::MS_RING_ON : 0);
  // Every setting wakes the host's port, so only a change is passed on.
  if (line->ModemLines() != lines) line->SetModemLines(lines);
}

void ReaderDevice::LagLoop() {
  std::unique_lock lock(lagMutex_);
  while (!stopping_) {
    if (!due_) {
      lagWake_.wait(lock);
    } else if (lagWake_.wait_until(lock, *due_) == std::cv_status::timeout &&
               std::chrono::steady_clock::now() >= *due_) {
      due_.reset();
      ShowLines();
    }
  }
}

}  // namespace sim
