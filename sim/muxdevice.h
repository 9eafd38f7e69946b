// The multiplexer behind the port map: "sim:mux:<file>" is the multiplexer that the
// multiplexer file describes (muxfile.h), with one simulated cash register on each
// channel the file names. A file that is missing or malformed makes the port fail to
// open, with the reason on standard error.
//
// The multiplexer's own line runs at 19200 bit/s, 8 data bits, no parity, one stop
// bit: a byte the host sent otherwise arrives garbled and ruins the frame it belongs
// to, and answer frames arrive garbled at a host set otherwise. A pause of more than
// MuxFrameGap between two bytes of a frame ends the frame unanswered, as a
// multiplexer drops a frame that stopped coming. The multiplexer passes a command on to
// its register and answers once the register has answered: an answer frame leaves
// after the register's think time (per phase, from its register file) and, when the
// line is paced, the wire time of the register's bytes both ways at the register's own
// speed (10 bits a byte). Tests make one, attach it with
// sim::Attach, and reach the multiplexer and its registers through Mux() and
// Register(channel): faults, the frames that went over the line, each register's
// conversation.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/ports/simdevice.h"
#include "sim/cashregister.h"
#include "sim/multiplexer.h"
#include "sim/muxfile.h"

namespace sim {

// Far more than the half millisecond between two bytes of a frame at 19200 bit/s: the
// gap is measured when a byte is handed over, which on a loaded machine may come late;
// and still well below the link's wait for an answer, so that a frame sent again
// after a time-out always starts afresh.
constexpr std::chrono::milliseconds MuxFrameGap{500};

class MuxDevice : public Device {
 public:
  // No registers: channels get one through SetRegister.
  MuxDevice() = default;
  explicit MuxDevice(const MuxData &data);

  Multiplexer &Mux() { return mux_; }
  // The register on a channel (1 ... 8), or null.
  CashRegister *Register(int channel);
  // Puts a register on a channel (1 ... 8); an empty RegisterData makes the default
  // register of the model.
  CashRegister &SetRegister(int channel, RegisterData data);

  // Bytes that came with other line settings than the multiplexer's own.
  int GarbledBytes() const { return garbled_.load(); }

  void Attached(Line &line) override { line_ = &line; }
  bool Opened() override {
    mux_.Pause();
    return true;
  }
  void HostByte(uint8_t byte, const LineSettings &settings) override;

 private:
  Multiplexer mux_;
  std::shared_ptr<CashRegister> registers_[MuxChannels];
  std::atomic<Line *> line_{nullptr};
  std::atomic<int> garbled_{0};
  std::chrono::steady_clock::time_point lastByte_{};
  // The register's time within the frame being answered: think time and wire time,
  // gathered while the multiplexer talks to it (under the device lock).
  std::chrono::microseconds registerThink_{0};
  std::chrono::microseconds registerWire_{0};
};

}  // namespace sim
