// The card reader behind the port map: "sim:reader" keeps its card in memory,
// "sim:reader:<path>" in the card image file at path (created when missing; a file that
// is not a card image makes the port fail to open and is left alone). From then on the
// file is the reader's card slot: take it away and the card is out, put an image there
// and that card is in (cardreader.h).
//
// It carries the host's bytes to a CardReader and the reader's answers back over the
// line, with the reader's parity, and loops RTS to CTS and DTR to RI. Tests make one,
// attach it with sim::Attach, and set it up through Reader(): status byte, card, read
// variant (default: the byte alone), faults; Reader().Conversation() then shows every
// byte that went over the line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ports/simdevice.h"
#include "sim/cardreader.h"
#include "sim/slotlock.h"

namespace sim {

class ReaderDevice : public Device {
 public:
  ReaderDevice() = default;
  ~ReaderDevice() override;
  ReaderDevice(const ReaderDevice &) = delete;
  ReaderDevice &operator=(const ReaderDevice &) = delete;

  CardReader &Reader() { return reader_; }

  // CTS and RI show a change of RTS or DTR only this long after it, as behind a USB
  // adapter or a network serial server that reports line changes late.
  void SetLineLag(std::chrono::milliseconds lag);

  // The card image whose slot the device holds while a host has the port open: a
  // second program that opens a port on the same image is refused, as a real port
  // held by another program is. Empty (the default): a card in memory, nothing held.
  void HoldSlotOf(const std::string &imagePath) { slotPath_ = imagePath; }

  // How often a host has opened the port.
  int Openings() const { return openings_.load(); }

  void Attached(Line &line) override;
  bool Opened() override;
  void Closed() override;
  void HostByte(uint8_t byte, const LineSettings &settings) override;
  void OutputLinesChanged(bool rts, bool dtr) override;

 private:
  // Drives CTS and RI as the reader has them now.
  void ShowLines();
  void LagLoop();

  CardReader reader_;
  std::string slotPath_;
  SlotLock slot_;
  std::atomic<Line *> line_{nullptr};
  std::atomic<int> openings_{0};

  std::mutex lagMutex_;
  std::condition_variable lagWake_;
  std::chrono::milliseconds lag_{0};
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool stopping_ = false;
  std::thread lagThread_;
};

}  // namespace sim
