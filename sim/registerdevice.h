// The cash register behind the port map: "sim:register:<file>" is the register that the
// register file describes (registerfile.h). A file that is missing or malformed makes
// the port fail to open, with the reason on standard error.
//
// It carries the host's bytes to a CashRegister and the register's answers back over
// the line at the register's own speed (8 data bits, no parity, one stop bit): a byte
// that the host sent with other settings arrives garbled and is not answered, and the
// register's answers arrive garbled at a host set otherwise. Tests make one, attach it
// with sim::Attach, and reach the model through Register(): faults, canned commands,
// Conversation() to see every byte that went over the line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/ports/simdevice.h"
#include "sim/cashregister.h"

namespace sim {

class CashRegisterDevice : public Device {
 public:
  CashRegisterDevice() = default;
  explicit CashRegisterDevice(RegisterData data) : register_(std::move(data)) {}

  CashRegister &Register() { return register_; }

  // How long the register thinks before the first byte it sends after a host byte, on
  // top of its think time per phase (RegisterData).
  void SetAnswerDelay(std::chrono::microseconds delay) { delay_ = delay.count(); }
  // Bytes that came with other line settings than the register's own.
  int GarbledBytes() const { return garbled_.load(); }

  void Attached(Line &line) override { line_ = &line; }
  bool Opened() override {
    register_.Reset();
    return true;
  }
  void Closed() override { register_.Reset(); }
  void HostByte(uint8_t byte, const LineSettings &settings) override;

 private:
  CashRegister register_;
  std::atomic<Line *> line_{nullptr};
  std::atomic<int64_t> delay_{0};
  std::atomic<int> garbled_{0};
};

}  // namespace sim
