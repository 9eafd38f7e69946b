#include "sim/muxdevice.h"

#include <cstdio>
#include <string>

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
      std::fprintf(stderr, "morvidt: simulated multiplexer not available: %s\n", error.c_str());
      return nullptr;
    });

}  // namespace

MuxDevice::MuxDevice(const MuxData &data) {
  mux_.SetText(data.text);
  mux_.SetPassword(data.password);
  mux_.RequirePassword(data.passwordWanted);
  for (int k = 0; k < MuxChannels; ++k) {
    if (data.present[k]) SetRegister(k + 1, data.registers[k]);
  }
}

CashRegister *MuxDevice::Register(int channel) {
  if (channel < 1 || channel > MuxChannels) return nullptr;
  return registers_[channel - 1].get();
}

CashRegister &MuxDevice::SetRegister(int channel, RegisterData data) {
  auto reg = std::make_shared<CashRegister>(std::move(data));
  registers_[channel - 1] = reg;
  // The register answers at once: the multiplexer's time on the register's line is not
  // simulated, only its own line's.
  mux_.SetRegister(channel, [reg](uint8_t b) { return reg->HostByte(b); });
  return *reg;
}

void MuxDevice::HostByte(uint8_t byte, const LineSettings &settings) {
  Line *line = line_.load();
  if (line == nullptr) return;
  auto now = std::chrono::steady_clock::now();
  if (now - lastByte_ > MuxFrameGap) mux_.Pause();
  lastByte_ = now;
  bool garbled = ReceiveErrors(byte, settings, MuxLine) != 0;
  if (garbled) ++garbled_;
  for (uint8_t b : mux_.HostByte(byte, garbled)) line->SendAs(b, MuxLine);
}

}  // namespace sim
