/*
 * Joins a Multiplexer to the port's line: each host byte goes into mux_, and the bytes of a
 * complete answer go back out with their delays. While mux_ works on a frame it calls the lambdas
 * set in SetRegister, which add the register's time to registerThink_ and registerWire_; HostByte
 * then turns these sums into the answer's delay and clears them. The port map makes the device
 * from a multiplexer file.
 */
#include "sim/muxdevice.h"

#include <algorithm>
#include <string>

#include "platform/trace/portopening.h"

namespace sim {

namespace {

const LineSettings MuxLine{MuxSpeed, 0, 8, 0};

[[maybe_unused]] const bool registered =
    RegisterDevice("mux", [](const std::string &path) -> std::shared_ptr<Device> {
      MuxData data;
      std::string error;
      if (path.empty()) {
        error = "sim:mux needs a multiplexer file: sim:mux:<file>";
      } else if (LoadMuxFile(path, data, error)) {
        return std::make_shared<MuxDevice>(data);
      }
      // The opening of the port reports it, as the reason it failed.
      win::detail::NoteFailure(portmap::Problem::NoDevice, "the simulated multiplexer is not available: " + error);
      return nullptr;
    });

}  // namespace

MuxDevice::MuxDevice(const MuxData &data) {
  mux_.SetText(data.text);
  mux_.SetPassword(data.password);
  mux_.RequirePassword(data.passwordWanted);
  // Times -1 keeps the fault armed for good. A late of 0 arms nothing, so answers then wait for
  // the register's time alone.
  if (data.lateMs > 0) mux_.Inject({MuxFaultKind::Late, -1, 0, 0, {}, std::chrono::milliseconds(data.lateMs)});
  if (!data.stray.empty()) mux_.Inject({MuxFaultKind::Stray, -1, 0, 0, data.stray});
  for (int k = 0; k < MuxChannels; ++k) {
    if (data.present[k]) SetRegister(k + 1, data.registers[k]);
  }
}

CashRegister *MuxDevice::Register(int channel) {
  if (channel < 1 || channel > MuxChannels) return nullptr;
  return registers_[channel - 1].get();
}

CashRegister &MuxDevice::SetRegister(int channel, RegisterData data) {
  // Read before data is moved into the register below.
  uint8_t type = data.type;
  auto reg = std::make_shared<CashRegister>(std::move(data));
  registers_[channel - 1] = reg;
  // The register's line: every byte both ways takes its wire time at the register's
  // speed, and the register thinks before each phase of its answer.
  mux_.SetRegister(
      channel,
      [this, reg](uint8_t b) {
        std::vector<std::chrono::milliseconds> pauses;
        std::vector<uint8_t> out = reg->HostByte(b, &pauses);
        auto bit = std::chrono::microseconds(1000000) / std::max<uint32_t>(reg->Speed(), 1);
        // Ten bits for the byte sent and for each byte answered. At 9600 bit/s a bit is 104
        // microseconds in whole numbers, so one byte each way adds 2080.
        registerWire_ += bit * 10 * static_cast<int64_t>(1 + out.size());
        for (auto p : pauses) registerThink_ += p;
        return out;
      },
      type);
  return *reg;
}

void MuxDevice::HostByte(uint8_t byte, const LineSettings &settings) {
  Line *line = line_.load();
  if (line == nullptr) return;
  auto now = std::chrono::steady_clock::now();
  // Done before the byte is handed on, so that a byte after the gap starts a new frame instead of
  // continuing the half one.
  if (now - lastByte_ > MuxFrameGap) mux_.Pause();
  lastByte_ = now;
  bool garbled = ReceiveErrors(byte, settings, MuxLine) != 0;
  if (garbled) ++garbled_;
  MuxTiming timing;
  std::vector<uint8_t> out = mux_.HostByte(byte, garbled, &timing);
  if (out.empty()) return;
  // The register's wire time counts where the multiplexer's own line is paced.
  auto later = registerThink_ + std::chrono::duration_cast<std::chrono::microseconds>(timing.late);
  if (line->Paced()) later += registerWire_;
  registerThink_ = registerWire_ = std::chrono::microseconds{0};
  // With timing.stray 2, bytes 0 and 1 leave at once and the others share the one delay.
  for (size_t i = 0; i < out.size(); ++i) {
    line->SendAs(out[i], MuxLine, i < timing.stray ? std::chrono::microseconds{0} : later);
  }
}

}  // namespace sim
